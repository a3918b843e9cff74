#!/usr/bin/env bash
# The fingerprint punch in a real station process under Xvfb: a template in
# biometrica.mdb, another impression of that finger on libfprint's virtual
# reader -> the three export files; a finger not enrolled -> "Usuario Não
# Cadastrado"; a print with too few minutiae -> the minutiae warning.
# Usage: fingerprint_punch_test.sh BIN_DIR PRINTS_DIR
set -euo pipefail
bin=$1 prints=$2
. "$(dirname "$0")/../../../testsupport/station_e2e.sh"

first_start 12:0007:"Digital Teste"
"$bin/fpengine" extract "$prints/00001_1.tif" "$work/t.bin"
sqlite3 "$data/biometrica.mdb" "insert into tblBiometrica (CodUsuario, IndiceDedo, BioFeatures, BioSize)
  values ('12', 1, readfile('$work/t.bin'), $(stat -c %s "$work/t.bin"))"
# Too small an area for ten minutiae, yet a print the reader accepts.
convert "$prints/00003_1.tif" -gravity center -crop 100x100+0+0 +repage -depth 8 "$work/small.tif"
start_station

"$bin/talvenox-touch" "$prints/00001_2.tif" >/dev/null || fail "the virtual reader took no image"
wait_for "$work/run.log" '^marcação: 0007 12 função 0001$' || fail "the enrolled finger did not punch"
for f in "$home"/zeltron_OnLine.txt "$home"/zeltron_*[0-9].txt "$data"/TX0007*.TXT; do
  [ -e "$f" ] || fail "missing export file $f"
  grep -q '12' "$f" || fail "no punch of 12 in $f"
done
grep -qE '^0007;12;[0-9/]{10};[0-9:]{5};0001;1'$'\r''$' "$data"/TX0007*.TXT || fail "export line: $(cat "$data"/TX0007*.TXT)"

"$bin/talvenox-touch" "$prints/00002_1.tif" >/dev/null
wait_for "$work/run.log" '^mensagem: Usuario Não Cadastrado$' || fail "a stranger was not refused"

"$bin/talvenox-touch" "$work/small.tif" >/dev/null
wait_for "$work/run.log" '^caixa: A T E N Ç Ã O ! COLOQUE O DEDO NOVAMENTE O NUMERO DE PONTOS BIOMETRICOS \([0-9]\) ESTA ABAIXO DO MINIMO ESPERADO \(10\)$' \
  || fail "no minutiae warning"

[ "$(grep -c '^marcação:' "$work/run.log")" = 1 ] || fail "more than one punch recorded"
echo "fingerprint punch: enrolled finger punched, stranger refused, small print warned"
