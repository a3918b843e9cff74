#!/usr/bin/env bash
# Enrollment on the station's own screens for a company of EMPLOYEES (3,000)
# employees with two fingers each already enrolled: enroll_driver opens the
# registry from the main screen, adds an employee, ticks "Registrar
# Biometria" and confirms; three touches on the virtual reader enroll a
# finger (with the duplicate check over every template); a fourth touch
# punches. Each stage is timed from the start.
# Usage: SCALE_FILLED=DIR enroll_scale.sh BIN_DIR ENROLL_DRIVER PRINTS_DIR [EMPLOYEES]
set -euo pipefail
bin=$1 driver=$2 prints=$3 employees=${4:-3000}
. "$(dirname "$0")/../../testsupport/station_e2e.sh"
export DACTILOX_NO_DIALOGS=1
start=$(date +%s.%N)
stage() { awk -v s="$start" -v n="$(date +%s.%N)" -v m="$*" 'BEGIN { printf "%6.1f s  %s\n", n - s, m }'; }

first_start
sqlite3 "$data/zeltron.db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $employees)
  INSERT INTO zeltron (Codigo, Empresa, Biometria, nome, bloqueado)
  SELECT printf('%06d', i), '0001', 'S', 'Funcionario ' || i, 'N' FROM n"
cp "$SCALE_FILLED/biometrica.mdb" "$data/biometrica.mdb"
stage "home filled"
start_xvfb
"$driver" --home "$home" 777777 "Cadastro Em Escala" >"$work/driver.out" 2>"$work/run.log" &
watched_pid=$!
pids+=($watched_pid)
for step in "station ready" "registry open" "enrollment screen open"; do
  wait_for "$work/driver.out" "^$step\$" 120 || fail "the driver did not reach: $step"
  stage "$step"
done
for n in 1 2 3; do
  wait_for "$work/driver.out" "^waiting for touch $n\$" 120 || fail "no wait for touch $n"
  "$bin/talvenox-touch" --wait 60 "$prints/00002_$n.tif" >/dev/null
  wait_for "$work/driver.out" "^touch $n: [0-9]+ minutiae\$" 120 || fail "touch $n was not taken"
  stage "touch $n taken"
done
wait_for "$work/driver.out" '^(enrolled|enrollment failed) finger' 120 || fail "the enrollment did not end"
stage "$(grep -E '^(enrolled|enrollment failed) finger' "$work/driver.out")"
wait_for "$work/driver.out" '^registry closed$' 120 || fail "the registry did not close"
stage "registry closed"
"$bin/talvenox-touch" --wait 60 "$prints/00002_4.tif" >/dev/null
wait_for "$work/run.log" '^(marcação|mensagem):' 120 || fail "no answer to the fourth touch"
stage "$(grep -E '^(marcação|mensagem):' "$work/run.log" | head -1)"
grep -E '^(caixa|pergunta):' "$work/run.log" || true
