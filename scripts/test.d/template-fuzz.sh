#!/usr/bin/env bash
# Bounded libFuzzer run (clang-14, ASan + UBSan) of the engine's template
# reading and comparison, seeded with templates of synthetic prints (fpsynth
# and fpengine of the release build) and the regression files in
# outside/engine/tests/crashers/. TEMPLATE_FUZZ_SECONDS sets the time box (60).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build/fuzz-templates
bin=$root/build/release/bin
seconds=${TEMPLATE_FUZZ_SECONDS:-60}
source "$root/scripts/fuzz-lib.sh"
cxx=$(fuzz_compiler template-fuzz)
if [ ! -x "$bin/fpsynth" ] || [ ! -x "$bin/fpengine" ]; then
  echo "template-fuzz: build the release first (bash scripts/build.sh release)" >&2
  exit 1
fi
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -DPPVBP_AVX2_FORMS -I"$root/outside/engine/src")
src=$root/outside/engine/src
objs=() pids=()
compile() {  # source object [extra flags], two at a time; a failed compile stops the script
  "$cxx" "${flags[@]}" "${@:3}" -c "$1" -o "$2" &
  pids+=($!)
  if [ ${#pids[@]} -ge 2 ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
}
for f in "$src"/extract/*.cpp "$src"/match/{local,pairing,consistency,scoring}.cpp "$src"/{template,engine,generalize}.cpp \
    "$root/outside/engine/tests/fuzz/fuzz_templates.cpp"; do
  objs+=("$out/obj/$(basename "${f%.cpp}").o")
  compile "$f" "${objs[-1]}"
done
# The AVX2 forms as the library builds them (the processor picks them at run time).
objs+=("$out/obj/pairing_avx2.o")
compile "$src/match/pairing_avx2.cpp" "${objs[-1]}" -mavx2 -mpopcnt
for p in "${pids[@]}"; do wait "$p"; done
"$cxx" -fsanitize=fuzzer,address,undefined "${objs[@]}" -o "$out/template_fuzz"

# Seeds: templates of a few synthetic touches, and one of two views.
seeds=$out/seeds
rm -rf "$seeds" "$out/prints" "$out/corpus"
mkdir -p "$seeds" "$out/prints" "$out/corpus"
"$bin/fpsynth" --fingers 3 --impressions 2 "$out/prints" >/dev/null
for p in "$out"/prints/*.tif; do
  "$bin/fpengine" extract "$p" "$seeds/$(basename "${p%.tif}").tpl"
done
reference=$(ls "$seeds"/*.tpl | head -1)
TEMPLATE_FUZZ_REFERENCE=$reference TEMPLATE_FUZZ_WRITE_VIEWS=$seeds/views.tpl "$out/template_fuzz"
crashers=()
[ -d "$root/outside/engine/tests/crashers" ] && crashers=("$root/outside/engine/tests/crashers")

export TEMPLATE_FUZZ_REFERENCE=$reference ASAN_OPTIONS=detect_leaks=1
fuzz_run template-fuzz "$out" "$seconds" "$out/template_fuzz" -rss_limit_mb=2048 -max_len=10001 \
    "$out/corpus" "$seeds" "${crashers[@]}" || {
  echo "Fix the engine, then keep each input in outside/engine/tests/crashers/ as a regression file." >&2
  exit 1
}
