#!/usr/bin/env bash
# installed_c_test.sh BUILD_DIR: installs Plexar's package (and the reader
# stack under it) with "cmake --install --prefix" into a temporary folder and
# builds a strict C program there with nothing but "pkg-config plexar", as an
# outside developer would; the program must find the header, link, run and
# get Plexar's documented answers.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
for component in plexar reader; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
pc=$(dirname "$(find "$prefix" -name plexar.pc -print -quit)")
[ -n "$pc" ] || { echo "no plexar.pc installed"; exit 1; }
flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs plexar)
echo "pkg-config plexar: $flags"
case "$flags" in
  *"$prefix"*) ;;
  *) echo "the flags do not point into the installed tree $prefix"; exit 1 ;;
esac
cat >"$tmp/outside.c" <<'C'
#include <plexar/plexar.h>
#include <stdio.h>
#include <string.h>
int main(void) {
  char name[7];
  int32_t high = 0;
  if (PXGetScannerCount() != PX_NOT_INITIALIZED) return 10;
  if (PXInitialize() != 0) return 11;
  if (PXGetParameter(NULL, 10, NULL) != 6 || PXGetParameter(NULL, 10, name) != 0 || strcmp(name, "Plexar") != 0) return 12;
  if (PXGetParameter(NULL, 11, &high) != 0 || high != 9) return 13;
  if (PXGetScannerCount() < 0) return 14;
  if (PXStopCapturing("none") != PX_NOT_CAPTURING) return 15;
  if (PXFinalize() != 0 || PXFinalize() != PX_NOT_INITIALIZED) return 16;
  puts("outside program ok");
  return 0;
}
C
# Built in an empty environment, so nothing of the build tree can help it.
env -i PATH="$PATH" cc -std=c99 -pedantic-errors -Wall -Wextra -Werror "$tmp/outside.c" -o "$tmp/outside" $flags
env -i PATH="$PATH" "$tmp/outside"
