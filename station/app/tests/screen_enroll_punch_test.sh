#!/usr/bin/env bash
# Enrollment the way a supervisor does it, in a real station process under
# Xvfb: enroll_driver clicks through the main screen, the registry and the
# enrollment screen; three touches of one finger on libfprint's virtual
# reader enroll it; once the registry is left, a fourth, different touch of
# that finger punches (the export files get the line) and a touch of another
# finger gives "Usuario Não Cadastrado".
# Usage: screen_enroll_punch_test.sh BIN_DIR ENROLL_DRIVER PRINTS_DIR
set -euo pipefail
bin=$1 driver=$2 prints=$3
. "$(dirname "$0")/../../../testsupport/station_e2e.sh"
start=$(date +%s.%N)
stage() { awk -v s="$start" -v n="$(date +%s.%N)" -v m="$*" 'BEGIN { printf "%6.1f s  %s\n", n - s, m }'; }

touch_reader() {
  "$bin/talvenox-touch" --wait 60 "$1" >/dev/null || fail "the virtual reader took no image $1"
}

# The controls' own boxes (none expected) go to the log instead of waiting for a click.
export DACTILOX_NO_DIALOGS=1

start_xvfb

# A first run on an empty home: the station writes its settings, the employee
# table and the template file itself.
"$driver" --home "$home" 41 "Cadastro Pela Tela" >"$work/driver.out" 2>"$work/run.log" &
watched_pid=$!
pids+=($watched_pid)

for step in "station ready" "registry open" "enrollment screen open"; do
  wait_for "$work/driver.out" "^$step\$" 120 || fail "the driver did not reach: $step"
  stage "$step"
done
grep -q '^registrar biometria ticked$' "$work/driver.out" || fail "Registrar Biometria was not ticked"

for n in 1 2 3; do
  wait_for "$work/driver.out" "^waiting for touch $n\$" 120 || fail "the enrollment screen did not wait for touch $n"
  touch_reader "$prints/00002_$n.tif"
  wait_for "$work/driver.out" "^touch $n: [0-9]+ minutiae\$" 120 || fail "touch $n was not taken"
  stage "touch $n taken"
done
wait_for "$work/driver.out" '^(enrolled|enrollment failed) finger' 120 || fail "the enrollment did not end"
grep -q '^enrolled finger 1$' "$work/driver.out" || fail "the enrollment failed"
stage "enrolled"
wait_for "$work/driver.out" '^registry closed$' 120 || fail "the registry did not close"
stage "registry closed"
grep -q '^caixa: Cadastro Confirmado!$' "$work/run.log" || fail "the registry did not confirm"
[ "$(sqlite3 "$data/biometrica.mdb" "select count(*) from tblBiometrica where CodUsuario = '41' and IndiceDedo = 1")" = 1 ] ||
  fail "no template row for 41"
[ "$(sqlite3 "$data/zeltron.db" "select Biometria || nome from zeltron where Codigo = '41'")" = "SCadastro Pela Tela" ] ||
  fail "the employee row: $(sqlite3 "$data/zeltron.db" "select * from zeltron where Codigo = '41'")"

touch_reader "$prints/00002_4.tif"
wait_for "$work/run.log" '^marcação: [0-9]+ 41 função 0001$' 120 || fail "the enrolled finger did not punch"
stage "punched"
empresa=$(sed -nE 's/^marcação: ([0-9]+) 41 .*/\1/p' "$work/run.log" | head -1)
for f in "$home"/zeltron_OnLine.txt "$home"/zeltron_*[0-9].txt "$data"/TX"$empresa"*.TXT; do
  [ -e "$f" ] || fail "missing export file $f"
  grep -q '41' "$f" || fail "no punch of 41 in $f"
done
grep -qE "^$empresa;41;[0-9/]{10};[0-9:]{5};0001;1"$'\r''$' "$data"/TX"$empresa"*.TXT ||
  fail "export line: $(cat "$data"/TX"$empresa"*.TXT)"

touch_reader "$prints/00003_1.tif"
wait_for "$work/run.log" '^mensagem: Usuario Não Cadastrado$' 120 || fail "a stranger was not refused"
stage "stranger refused"
[ "$(grep -c '^marcação:' "$work/run.log")" = 1 ] || fail "more than one punch recorded"
! grep -q '^pergunta:' "$work/run.log" || fail "the station asked something: $(grep '^pergunta:' "$work/run.log")"
echo "enrolled on the screens from three touches on the reader, a fourth punched, a stranger refused"
