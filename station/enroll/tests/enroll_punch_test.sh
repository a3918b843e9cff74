#!/usr/bin/env bash
# Enroll, then punch, in real processes: talvenox-enroll stores finger 1 of
# employee 31 from three demo prints into the biometrica.mdb of a station's
# home; the station, started afterwards under Xvfb on libfprint's virtual
# reader, punches for a fourth, different touch of that finger and refuses a
# touch of another finger.
# Usage: enroll_punch_test.sh BIN_DIR PRINTS_DIR
set -euo pipefail
bin=$1 prints=$2
. "$(dirname "$0")/../../../testsupport/station_e2e.sh"

first_start 31:0007:"Cadastro Teste"

# Without a display: the command needs no screen.
env -u DISPLAY -u QT_QPA_PLATFORM "$bin/talvenox-enroll" --home "$home" 31 1 \
  "$prints/00001_1.tif" "$prints/00001_2.tif" "$prints/00001_3.tif" >"$work/enroll.log" 2>&1 ||
  { cat "$work/enroll.log"; fail "talvenox-enroll did not store the finger"; }
grep -q '^stored: finger 1 of employee 31$' "$work/enroll.log" || { cat "$work/enroll.log"; fail "no account of the enrollment"; }
[ "$(sqlite3 "$data/biometrica.mdb" "select count(*) from tblBiometrica where CodUsuario = '31' and IndiceDedo = 1")" = 1 ] ||
  fail "no template row for 31"

start_station

"$bin/talvenox-touch" "$prints/00001_4.tif" >/dev/null || fail "the virtual reader took no image"
wait_for "$work/run.log" '^marcação: 0007 31 função 0001$' || fail "the enrolled finger did not punch"
grep -qE '^0007;31;[0-9/]{10};[0-9:]{5};0001;1'$'\r''$' "$data"/TX0007*.TXT || fail "export line: $(cat "$data"/TX0007*.TXT)"

"$bin/talvenox-touch" "$prints/00002_1.tif" >/dev/null
wait_for "$work/run.log" '^mensagem: Usuario Não Cadastrado$' || fail "a stranger was not refused"
[ "$(grep -c '^marcação:' "$work/run.log")" = 1 ] || fail "more than one punch recorded"
echo "enroll then punch: finger enrolled from three prints, a fourth punched, a stranger refused"
