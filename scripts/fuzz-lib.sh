# Shared by the fuzz steps in test.d/ (sourced): the compiler, and a bounded
# libFuzzer run that fails the step when it leaves failing inputs behind.

# fuzz_compiler NAME: prints clang++-14 (or clang++); fails when neither is there.
fuzz_compiler() {
  local cxx
  cxx=$(command -v clang++-14 || command -v clang++ || true)
  if [ -z "$cxx" ]; then
    echo "$1: clang++-14 is missing (scripts/setup.sh installs it)" >&2
    return 1
  fi
  echo "$cxx"
}

# fuzz_run NAME OUT SECONDS BINARY [options and corpus folders...]: runs BINARY
# in OUT for SECONDS with a 10 s limit per input; failing inputs land in
# OUT/artifacts, which makes it fail.
fuzz_run() {
  local name=$1 out=$2 seconds=$3 binary=$4
  shift 4
  rm -rf "$out/artifacts"
  mkdir -p "$out/artifacts"
  (cd "$out" && "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/" "$@" 2>&1 | tail -25) || true
  if [ -n "$(ls -A "$out/artifacts")" ]; then
    echo "$name: the fuzzer found failing inputs in $out/artifacts:" >&2
    ls -l "$out/artifacts" >&2
    return 1
  fi
  echo "$name: nothing found in ${seconds} s"
}
