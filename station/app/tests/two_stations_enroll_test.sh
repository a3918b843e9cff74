#!/usr/bin/env bash
# Two stations on one PostgreSQL server (TALVENOX_TEST_PG, from
# scripts/with-postgres.sh): station 1 starts first, station 2 (point 2)
# after it. A finger enrolled on station 1's screens must leave a pending row
# for point 2 as well, or station 2 never loads the template until it
# restarts.
# Usage: two_stations_enroll_test.sh BIN_DIR ENROLL_DRIVER PRINTS_DIR
set -euo pipefail
bin=$1 driver=$2 prints=$3
. "$(dirname "$0")/../../../testsupport/station_e2e.sh"
[ -n "${TALVENOX_TEST_PG:-}" ] || fail "needs TALVENOX_TEST_PG (scripts/with-postgres.sh)"
export DACTILOX_NO_DIALOGS=1
pending() {
  psql -qtAX -c "select count(*) from tblBiometricaUpdate where Ponto = $1 and CodUsuario = '41'"
}

start_xvfb
ENROLL_DRIVER_SERVER=$TALVENOX_TEST_PG ENROLL_DRIVER_POINT=1 ENROLL_DRIVER_LATER_POINT=2 \
  "$driver" --home "$home" 41 "Cadastro Na Estacao 1" >"$work/driver.out" 2>"$work/run.log" &
watched_pid=$!
pids+=($watched_pid)

for step in "station ready" "point 2 registered" "registry open" "enrollment screen open"; do
  wait_for "$work/driver.out" "^$step\$" 120 || fail "the driver did not reach: $step"
done
for n in 1 2 3; do
  wait_for "$work/driver.out" "^waiting for touch $n\$" 120 || fail "the enrollment screen did not wait for touch $n"
  "$bin/talvenox-touch" --wait 60 "$prints/00002_$n.tif" >/dev/null || fail "the virtual reader took no image $n"
  wait_for "$work/driver.out" "^touch $n: [0-9]+ minutiae\$" 120 || fail "touch $n was not taken"
done
wait_for "$work/driver.out" '^(enrolled|enrollment failed) finger' 120 || fail "the enrollment did not end"
grep -q '^enrolled finger 1$' "$work/driver.out" || fail "the enrollment failed"
wait_for "$work/driver.out" '^registry closed$' 120 || fail "the registry did not close"
[ "$(psql -qtAX -c "select count(*) from tblBiometrica where CodUsuario = '41'")" = 1 ] || fail "no template row for 41"
[ "$(pending 2)" = 1 ] || fail "no pending row for point 2: station 2 would not see the template"
echo "enrolled on station 1; the template is pending for station 2, started after it"
