#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build folder fuzz/build) and fuzzes each for the
# given number of seconds, one after the other. Stops at the first crash and prints the path
# of the input that caused it. Usage: fuzz/run.sh SECONDS [target ...]
# SECONDS 0 only builds; FUZZ_NO_BUILD=1 skips set-up and build, so that several runs over one
# build can go in parallel (e.g. "fuzz/run.sh 0" then one "FUZZ_NO_BUILD=1 fuzz/run.sh 600 T" each).
# New inputs found while fuzzing go to fuzz/build/corpus/<target>; the committed seeds in
# fuzz/corpus/<target> are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [target ...]}
shift
jobs=${FUZZ_BUILD_JOBS:-4}

# clang with its sanitizer and libFuzzer runtimes (on Debian 12: clang and libclang-rt-14-dev).
have_fuzzer() {
  command -v clang++ >/dev/null || return 1
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null
}
if ! have_fuzzer; then
  packages="clang"
  if apt-cache show libclang-rt-14-dev >/dev/null 2>&1; then packages="$packages libclang-rt-14-dev"; fi
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $packages
  else
    echo "clang with libFuzzer is missing; as root run: apt-get install $packages" >&2
    exit 2
  fi
  have_fuzzer || { echo "clang cannot link -fsanitize=fuzzer" >&2; exit 2; }
fi
[ -n "${FUZZ_NO_BUILD:-}" ] || tools/setup.sh >/dev/null

build="$PWD/fuzz/build" # absolute: a target may change its current directory
if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=debug -DCMAKE_CXX_COMPILER=clang++ \
    -DVARN_FUZZ=ON -DVARN_BENCH=OFF >/dev/null
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\(fuzz_[a-z_]*\):.*/\1/p' |
    grep -v '_replay$' | sed 's/^fuzz_//')
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets to build" >&2; exit 2; }
[ -n "${FUZZ_NO_BUILD:-}" ] || cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"
[ "$seconds" -gt 0 ] || exit 0

for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  crashes="$build/crashes/$t"
  mkdir -p "$work" "$crashes"
  echo "== fuzzing $t for ${seconds}s"
  status=0
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix="$crashes/" -print_final_stats=1 "$work" "$PWD/fuzz/corpus/$t" \
    >"$build/$t.log" 2>&1 || status=$?
  tail -n 12 "$build/$t.log"
  if [ "$status" -ne 0 ]; then
    echo "== $t failed (status $status); full log: $build/$t.log"
    grep -o 'Test unit written to .*' "$build/$t.log" | sed 's/^Test unit written to /reproducer: /'
    exit 1
  fi
done
echo "== all targets ran clean"
