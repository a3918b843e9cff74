#!/usr/bin/env bash
# install_prefix_test.sh BUILD_DIR: "cmake --install --prefix DIR" of every
# package puts every file under DIR (nothing into the running system's /usr),
# and the kiosk unit there starts the station of that tree.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*"; exit 1; }
for component in station reader plexar; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >"$tmp/$component.log" 2>&1 ||
    fail "installing $component: $(cat "$tmp/$component.log")"
  # The lines cmake prints name every destination it used.
  outside=$(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$tmp/$component.log" | grep -v "^$prefix/" || true)
  [ -z "$outside" ] || fail "$component installed outside $prefix: $outside"
done
unit=$(find "$prefix" -name talvenox.service -print -quit)
[ -n "$unit" ] || fail "no kiosk unit in $prefix"
grep -qx "ExecStart=$prefix/bin/talvenox" "$unit" || fail "the unit starts another station: $(grep ExecStart "$unit")"
[ -x "$prefix/bin/talvenox" ] || fail "no station in $prefix/bin"
[ -n "$(find "$prefix" -name 60-talvenox-uareu.rules -print -quit)" ] || fail "no udev rule in $prefix"
echo "every file under $prefix"
