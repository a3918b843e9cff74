#!/usr/bin/env bash
# Bounded libFuzzer run (clang, ASan + UBSan) of the employee import parser
# and import pass, seeded with good and broken import lines.
# IMPORT_FUZZ_SECONDS sets the time box (25).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build/fuzz-import
seconds=${IMPORT_FUZZ_SECONDS:-25}
source "$root/scripts/fuzz-lib.sh"
cxx=$(fuzz_compiler import-fuzz)
mkdir -p "$out/corpus" "$out/seeds"
"$cxx" -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/station/registry/include" -I"$root/platform/textcodec/include" -I"$root/platform/sqlconnect/include" \
  $(pkg-config --cflags Qt6Core Qt6Sql) \
  "$root/station/registry/tests/fuzz/fuzz_import.cpp" "$root/station/registry/src/ImportFile.cpp" \
  "$root/station/registry/src/EmployeeImport.cpp" "$root/station/registry/src/EmployeeTable.cpp" \
  "$root/platform/sqlconnect/src/SqlConnect.cpp" \
  "$root/platform/textcodec/src/Cp1252.cpp" $(pkg-config --libs Qt6Core Qt6Sql) -o "$out/import_fuzz"
printf '0001;100;RG1;Ana;17/05/1990;S;atrasos;obs\r\n0001;100;;Bia;;N;;\r\n' > "$out/seeds/good.txt"
printf '1;ABCDEFGHIJKLMNOPQRSTUVWXY;;x;31/02/2000;Sim;;a;b;c\n\n1;2;3\n' > "$out/seeds/broken.txt"
printf 'Jos\xe9;Concei\xe7\xe3o;;;;;;\r\n' > "$out/seeds/cp1252.txt"
printf '\xef\xbb\xbf0001;7;;Jo\xc3\xa3o;;N;;\r\n' > "$out/seeds/utf8.txt"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
fuzz_run import-fuzz "$out" "$seconds" "$out/import_fuzz" -max_len=4096 "$out/corpus" "$out/seeds"
