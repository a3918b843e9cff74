#!/usr/bin/env bash
# Bounded libFuzzer run (clang, ASan + UBSan) of the settings record reader,
# seeded with a record of defaults. SETTINGS_FUZZ_SECONDS sets the time box (20).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build/fuzz-settings
seconds=${SETTINGS_FUZZ_SECONDS:-20}
source "$root/scripts/fuzz-lib.sh"
cxx=$(fuzz_compiler settings-fuzz)
mkdir -p "$out/corpus" "$out/seeds"
"$cxx" -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/station/settings/include" -I"$root/platform/textcodec/include" \
  -I"$root/platform/wholefile/include" $(pkg-config --cflags Qt6Core) \
  "$root/station/settings/tests/fuzz/fuzz_settings.cpp" "$root/station/settings/src/SettingsStore.cpp" \
  "$root/platform/textcodec/src/Cp1252.cpp" "$root/platform/wholefile/src/WholeFile.cpp" \
  $(pkg-config --libs Qt6Core) -o "$out/settings_fuzz"
# Seeds: an all-zero record and one with every length byte at its maximum.
head -c 2668 /dev/zero > "$out/seeds/zero.sys"
head -c 2668 /dev/zero | tr '\0' '\377' > "$out/seeds/ff.sys"
fuzz_run settings-fuzz "$out" "$seconds" "$out/settings_fuzz" -max_len=4096 "$out/corpus" "$out/seeds"
