#!/usr/bin/env bash
# Enroll, then punch, in real processes: talvenox-enroll stores finger 1 of
# employee 31 from three demo prints into the biometrica.mdb of a station's
# home; the station, started afterwards under Xvfb on libfprint's virtual
# reader, punches for a fourth, different touch of that finger and refuses a
# touch of another finger.
# Usage: enroll_punch_test.sh BIN_DIR PRINTS_DIR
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
export TALVENOX_SYSTEM_DIR=$bin
export XDG_RUNTIME_DIR=$work
unset TALVENOX_HOME TALVENOX_DRIVE_C

# A first start on defaults writes the settings and makes the employee table.
QT_QPA_PLATFORM=offscreen "$bin/talvenox" --home "$home" >"$work/first.log" 2>&1 &
pid=$!
for _ in $(seq 300); do [ -e "$data/zeltron.db" ] && [ -e "$data/biometrica.mdb" ] && break; sleep 0.1; done
kill -TERM $pid; wait $pid || true
[ -s "$home/zeltron.sys" ] || fail "no zeltron.sys after a first start: $(cat "$work/first.log")"
sqlite3 "$data/zeltron.db" \
  "insert into zeltron (Codigo, Empresa, nome, bloqueado) values ('31', '0007', 'Cadastro Teste', 'N')"

# Without a display: the command needs no screen.
env -u DISPLAY -u QT_QPA_PLATFORM "$bin/talvenox-enroll" --home "$home" 31 1 \
  "$prints/00001_1.tif" "$prints/00001_2.tif" "$prints/00001_3.tif" >"$work/enroll.log" 2>&1 ||
  { cat "$work/enroll.log"; fail "talvenox-enroll did not store the finger"; }
grep -q '^stored: finger 1 of employee 31$' "$work/enroll.log" || { cat "$work/enroll.log"; fail "no account of the enrollment"; }
[ "$(sqlite3 "$data/biometrica.mdb" "select count(*) from tblBiometrica where CodUsuario = '31' and IndiceDedo = 1")" = 1 ] ||
  fail "no template row for 31"

Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

"$bin/talvenox" --home "$home" >"$work/run.log" 2>&1 &
pids+=($!)

"$bin/talvenox-touch" "$prints/00001_4.tif" >/dev/null || fail "the virtual reader took no image"
wait_for "$work/run.log" '^marcação: 0007 31 função 0001$' || fail "the enrolled finger did not punch"
grep -qE '^0007;31;[0-9/]{10};[0-9:]{5};0001;1'$'\r''$' "$data"/TX0007*.TXT || fail "export line: $(cat "$data"/TX0007*.TXT)"

"$bin/talvenox-touch" "$prints/00002_1.tif" >/dev/null
wait_for "$work/run.log" '^mensagem: Usuario Não Cadastrado$' || fail "a stranger was not refused"
[ "$(grep -c '^marcação:' "$work/run.log")" = 1 ] || fail "more than one punch recorded"
echo "enroll then punch: finger enrolled from three prints, a fourth punched, a stranger refused"
