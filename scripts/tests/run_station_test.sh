#!/usr/bin/env bash
# The virtual reader hint of run-station.sh is a command that works when pasted,
# whatever blanks and quotes the checkout's path holds.
# usage: run_station_test.sh [RUN_STATION_SCRIPT]
set -u
script=${1:-$(cd "$(dirname "$0")/.." && pwd)/run-station.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# shellcheck disable=SC2016 # the dollar is part of the name, not expanded
for name in "my checkout" "it's here" 'a $HOME; b'; do
  root="$work/$name"
  bin="$root/build/release/bin"
  sock="$work/run $name/reader.sock"
  mkdir -p "$bin" || fail "cannot make $bin"
  # Stands in for talvenox-touch: records what it was given.
  cat >"$bin/talvenox-touch" <<'TOUCH'
#!/usr/bin/env bash
printf '%s\n' "$FP_VIRTUAL_IMAGE" "$#" "$@" >"$RUN_STATION_TEST_OUT"
TOUCH
  chmod +x "$bin/talvenox-touch"
  # shellcheck source=/dev/null
  (source "$script" && reader_hint "$sock" "$bin" "$root") 2>"$work/hint" || fail "no hint for '$name'"
  command=$(sed -n 3p "$work/hint")
  [ -n "$command" ] || fail "no command in: $(cat "$work/hint")"
  rm -f "$work/out"
  (cd / && RUN_STATION_TEST_OUT="$work/out" bash -c "$command") || fail "'$command' failed for '$name'"
  expected=$(printf '%s\n' "$sock" 1 "$root/build/release/share/talvenox/prints/00001_2.tif")
  [ "$(cat "$work/out" 2>/dev/null)" = "$expected" ] || fail "'$command' ran as: $(cat "$work/out" 2>/dev/null)"
done
echo ok
