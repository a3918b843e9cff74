# Shared by the end-to-end tests that run a real station process on
# libfprint's virtual reader (sourced, after `bin` and `prints` are set):
# a throwaway home, the first start on defaults, Xvfb and the station.
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  if [ -e "$work/driver.out" ]; then echo "--- driver"; cat "$work/driver.out"; fi
  echo "--- station log"; cat "$work/run.log" 2>/dev/null || true
  exit 1
}

# Waits until FILE holds a line matching PATTERN (grep -E), at most SECONDS
# (default 30); gives up early when the process $watched_pid (if set) died.
watched_pid=
wait_for() {
  local file=$1 pattern=$2 seconds=${3:-30}
  for _ in $(seq $((seconds * 10))); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    if [ -n "$watched_pid" ] && ! kill -0 "$watched_pid" 2>/dev/null; then
      grep -qE "$pattern" "$file" 2>/dev/null
      return
    fi
    sleep 0.1
  done
  return 1
}

home=$work/home
data=$home/drive_c/halvorsten/zeltron
export FP_VIRTUAL_IMAGE=$work/reader.sock
export TALVENOX_SYSTEM_DIR=$bin   # a build tree counts as installed: fingerprint mode on defaults
export XDG_RUNTIME_DIR=$work
unset TALVENOX_HOME TALVENOX_DRIVE_C

# A first start on defaults writes the settings and makes zeltron.db and
# biometrica.mdb; then the employees given as CODE:COMPANY:NAME are added.
first_start() {
  QT_QPA_PLATFORM=offscreen "$bin/talvenox" --home "$home" >"$work/first.log" 2>&1 &
  local pid=$!
  for _ in $(seq 300); do [ -e "$data/zeltron.db" ] && [ -e "$data/biometrica.mdb" ] && break; sleep 0.1; done
  kill -TERM $pid
  wait $pid || true
  [ -s "$home/zeltron.sys" ] && [ -e "$data/biometrica.mdb" ] || fail "first start: $(cat "$work/first.log")"
  local e code company name
  for e in "$@"; do
    IFS=: read -r code company name <<<"$e"
    sqlite3 "$data/zeltron.db" \
      "insert into zeltron (Codigo, Empresa, nome, bloqueado) values ('$code', '$company', '$name', 'N')"
  done
}

# Starts Xvfb and the station on it; its standard error goes to $work/run.log
# (the station logs there what it shows: "mensagem: …", "caixa: …", "marcação: …").
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(cat "$work/display")
  unset QT_QPA_PLATFORM
}

start_station() {
  start_xvfb
  "$bin/talvenox" --home "$home" >"$work/run.log" 2>&1 &
  pids+=($!)
}
