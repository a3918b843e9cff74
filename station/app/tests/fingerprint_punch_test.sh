#!/usr/bin/env bash
# The fingerprint punch in a real station process under Xvfb: a template in
# biometrica.mdb, another impression of that finger on libfprint's virtual
# reader -> the three export files; a finger not enrolled -> "Usuario Não
# Cadastrado"; a print with too few minutiae -> the minutiae warning.
# Usage: fingerprint_punch_test.sh BIN_DIR PRINTS_DIR
set -euo pipefail
bin=$1 prints=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- station log"; cat "$work/run.log" 2>/dev/null || true; exit 1; }

# Waits until FILE holds a line matching PATTERN (grep -E), at most 30 s.
wait_for() {
  local file=$1 pattern=$2
  for _ in $(seq 300); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

home=$work/home
data=$home/drive_c/halvorsten/zeltron
export FP_VIRTUAL_IMAGE=$work/reader.sock
export TALVENOX_SYSTEM_DIR=$bin   # a build tree counts as installed: fingerprint mode on defaults
export XDG_RUNTIME_DIR=$work

# A first start on defaults makes zeltron.db and biometrica.mdb.
QT_QPA_PLATFORM=offscreen "$bin/talvenox" --home "$home" >"$work/first.log" 2>&1 &
pid=$!
for _ in $(seq 300); do [ -e "$data/biometrica.mdb" ] && [ -e "$data/zeltron.db" ] && break; sleep 0.1; done
kill -TERM $pid; wait $pid || true
[ -e "$data/biometrica.mdb" ] || fail "no biometrica.mdb after a first start: $(cat "$work/first.log")"

sqlite3 "$data/zeltron.db" \
  "insert into zeltron (Codigo, Empresa, nome, bloqueado) values ('12', '0007', 'Digital Teste', 'N')"
"$bin/fpengine" extract "$prints/00001_1.tif" "$work/t.bin"
sqlite3 "$data/biometrica.mdb" "insert into tblBiometrica (CodUsuario, IndiceDedo, BioFeatures, BioSize)
  values ('12', 1, readfile('$work/t.bin'), $(stat -c %s "$work/t.bin"))"
# Too small an area for ten minutiae, yet a print the reader accepts.
convert "$prints/00003_1.tif" -gravity center -crop 100x100+0+0 +repage -depth 8 "$work/small.tif"

Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

"$bin/talvenox" --home "$home" >"$work/run.log" 2>&1 &
pids+=($!)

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
