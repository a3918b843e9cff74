#!/usr/bin/env bash
# exit_c_test.sh PROGRAM TOUCH PRINT: the outside program leaves without
# PXFinalize, once right after PXInitialize and once while its capture of the
# virtual reader receives the prints put on it.
set -euo pipefail
program=$1 touch=$2 print=$3
status=0
"$program" || status=$?
[ "$status" -eq 0 ] || { echo "left with status $status after PXInitialize alone"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export FP_VIRTUAL_IMAGE=$tmp/reader.sock
"$program" capture >"$tmp/out" 2>&1 &
pid=$!
# Prints keep coming until the program has left.
for _ in 1 2 3 4 5 6; do
  kill -0 "$pid" 2>/dev/null || break
  "$touch" --wait 30 "$print" >/dev/null 2>&1 || true
done
status=0
wait "$pid" || status=$?
cat "$tmp/out"
[ "$status" -eq 0 ] || { echo "left with status $status while capturing"; exit 1; }
grep -q "images: [1-9]" "$tmp/out"
