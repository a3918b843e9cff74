#!/usr/bin/env bash
# Bounded libFuzzer run (clang-14, ASan + UBSan) of the engine's template
# reading and comparison, seeded with templates of synthetic prints (fpsynth
# and fpengine of the release build) and the regression files in
# outside/engine/tests/crashers/. TEMPLATE_FUZZ_SECONDS sets the time box (60).
# Then the same for fpengine's image reader, seeded with those prints as TIFF
# and bitmap files; IMAGE_FUZZ_SECONDS sets its time box (30).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build/fuzz-templates
bin=$root/build/release/bin
seconds=${TEMPLATE_FUZZ_SECONDS:-60}
image_seconds=${IMAGE_FUZZ_SECONDS:-30}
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
# The image reader, a target of its own.
compile "$root/outside/engine/tool/imagefile.cpp" "$out/obj/imagefile.o"
compile "$root/outside/engine/tests/fuzz/fuzz_images.cpp" "$out/obj/fuzz_images.o" -I"$root/outside/engine/tool"
for p in "${pids[@]}"; do wait "$p"; done
"$cxx" -fsanitize=fuzzer,address,undefined "${objs[@]}" -o "$out/template_fuzz"
"$cxx" -fsanitize=fuzzer,address,undefined "$out/obj/imagefile.o" "$out/obj/fuzz_images.o" -o "$out/image_fuzz"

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

# The image reader: the prints as fpsynth writes them, and as bitmaps.
images=$root/build/fuzz-images
rm -rf "$images/seeds" "$images/corpus"
mkdir -p "$images/seeds" "$images/corpus"
cp "$out"/prints/*.tif "$images/seeds/"
if command -v convert >/dev/null 2>&1; then
  first=$(ls "$out"/prints/*.tif | head -1)
  convert "$first" -type Palette "BMP3:$images/seeds/palette_rle.bmp" || true
  convert "$first" -type Palette -compress none "BMP3:$images/seeds/palette.bmp" || true
  convert "$first" -compress LZW "$images/seeds/lzw.tif" || true
fi
fuzz_run image-fuzz "$images" "$image_seconds" "$out/image_fuzz" -rss_limit_mb=2048 -max_len=65536 \
    "$images/corpus" "$images/seeds" || {
  echo "Fix the image reader, then keep each input as a case in outside/engine/tests/imagefile_test.cpp." >&2
  exit 1
}
