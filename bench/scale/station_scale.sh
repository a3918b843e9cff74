#!/usr/bin/env bash
# The real station under Xvfb for a company of EMPLOYEES (3,000) employees with
# two fingers each in biometrica.mdb, export and monthly files grown to MB
# (300) of lines: the start-up, then touches of enrolled fingers and of
# strangers on libfprint's virtual reader, each timed from the touch to the
# station's log line; the station's memory and descriptors after each round.
# Usage: [SCALE_FILLED=DIR] station_scale.sh BIN_DIR [EMPLOYEES [MB [ROUNDS]]]
set -euo pipefail
bin=$1 employees=${2:-3000} mb=${3:-300} rounds=${4:-5}
. "$(dirname "$0")/../../testsupport/station_e2e.sh"
export DACTILOX_NO_DIALOGS=1

first_start
sqlite3 "$data/zeltron.db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $employees)
  INSERT INTO zeltron (Codigo, Empresa, Biometria, nome, bloqueado)
  SELECT printf('%06d', i), '0001', 'S', 'Funcionario ' || i, 'N' FROM n"
mkdir -p "$work/probes"
# SCALE_FILLED names a folder that scale_fill filled before (the same EMPLOYEES): copied, not drawn again.
if [ -n "${SCALE_FILLED:-}" ]; then
  cp "$SCALE_FILLED/biometrica.mdb" "$data/biometrica.mdb"
  cp "$SCALE_FILLED"/*.tif "$work/probes/"
else
  "$bin/scale_fill" "$data/biometrica.mdb" "$employees" "$work/probes"
fi
month=$(date +%Y%m)
line=$'0001;000123;05/03/2019;08:05;0001;1\r'
grow() { (set +o pipefail; yes "$line" | head -c "${mb}M" >"$1"); }
grow "$home/zeltron_$month.txt"
ls "$data"/*.TXT >/dev/null 2>&1 && fail "an export file exists before the first punch"
exportfile="$data/TX0001$(date +%Y%m%d)1.TXT"
grow "$exportfile"

rm -f "$FP_VIRTUAL_IMAGE" # the first start's
t0=$(date +%s.%N)
start_station
pid=${pids[-1]}
watched_pid=$pid
# The reader opens before the templates load: the first touch's time includes the rest of the start.
for _ in $(seq 600); do [ -S "$FP_VIRTUAL_IMAGE" ] && break; sleep 0.1; done
echo "start-up to an open reader: $(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"

status() {
  awk '/^VmRSS|^VmHWM/ { printf "%s %s kB  ", $1, $2 }' "/proc/$pid/status"
  echo "fds $(ls "/proc/$pid/fd" | wc -l)  threads $(awk '/^Threads/ { print $2 }' "/proc/$pid/status")"
}
status

# Time from a touch to the line that says the station answered it.
timed_touch() {
  local image=$1 pattern=$2 before
  before=$(grep -cE "$pattern" "$work/run.log" || true)
  local a; a=$(date +%s.%N)
  "$bin/talvenox-touch" --wait 60 "$image" >/dev/null || fail "the reader took no image $image"
  for _ in $(seq 600); do
    [ "$(grep -cE "$pattern" "$work/run.log" || true)" -gt "$before" ] && break
    sleep 0.05
  done
  [ "$(grep -cE "$pattern" "$work/run.log" || true)" -gt "$before" ] || fail "no answer to $image"
  awk -v a="$a" -v b="$(date +%s.%N)" -v m="$(basename "$image")" 'BEGIN { printf "  %-22s %.2f s\n", m, b - a }'
  # The 3-second display holds the station: the next touch waits for its end.
  sleep 3.5
}

last=$(printf '%06d' "$employees")
for r in $(seq "$rounds"); do
  echo "round $r"
  for m in "$work"/probes/mate_*.tif; do
    code=$(basename "$m" .tif); code=${code#mate_}
    timed_touch "$m" "^marcação: 0001 $code "
  done
  for s in "$work"/probes/stranger_*.tif; do timed_touch "$s" '^mensagem: Usuario Não Cadastrado$'; done
  status
done
punches=$(grep -c '^marcação:' "$work/run.log")
echo "punches: $punches; export file $(stat -c %s "$exportfile") bytes, last line: $(tail -c 60 "$exportfile" | tr -d '\r' | tail -1)"
[ "$(tail -n "$punches" "$exportfile" | grep -vc '^0001;0')" = 0 ] || fail "export lines: $(tail -n "$punches" "$exportfile")"
grep -E '^(caixa|mensagem):' "$work/run.log" | sort | uniq -c
