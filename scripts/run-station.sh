#!/usr/bin/env bash
# Sets the machine up, builds and starts the station on its embedded defaults.
# Extra arguments go to talvenox (e.g. --home DIR).
# The build tree counts as an installation, so a station on defaults runs in
# fingerprint mode; with no U.are.U reader attached it gets libfprint's
# virtual reader, which `talvenox-touch IMAGE` touches from another shell.

# How to touch the virtual reader: every path quoted, so the command still
# works when pasted from a checkout whose path holds blanks.
# usage: reader_hint SOCKET BINDIR ROOT
reader_hint() {
  local touch
  touch="FP_VIRTUAL_IMAGE=$(printf %q "$1") $(printf %q "$2/talvenox-touch")"
  touch+=" $(printf %q "$3/build/release/share/talvenox/prints/00001_2.tif")"
  cat >&2 <<MSG
No U.are.U reader attached: the station uses the virtual reader $1.
Touch it from another shell with one of the demo prints, e.g.
    $touch
MSG
}

main() {
  set -euo pipefail
  local here root bin reader v
  here=$(cd "$(dirname "$0")" && pwd)
  root=$(cd "$here/.." && pwd)
  bash "$here/setup.sh"
  bash "$here/build.sh" release
  bin=$root/build/release/bin
  export TALVENOX_SYSTEM_DIR=${TALVENOX_SYSTEM_DIR:-$bin}
  reader=no
  for v in /sys/bus/usb/devices/*/idVendor; do
    [ -e "$v" ] && [ "$(cat "$v")" = 05ba ] && reader=yes
  done
  if [ $reader = no ] && [ -z "${FP_VIRTUAL_IMAGE:-}" ]; then
    export FP_VIRTUAL_IMAGE=${XDG_RUNTIME_DIR:-/tmp}/talvenox-reader.sock
    reader_hint "$FP_VIRTUAL_IMAGE" "$bin" "$root"
  fi
  exec "$bin/talvenox" "$@"
}

# Sourced (by its test), it only defines its functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then main "$@"; fi
