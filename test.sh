#!/usr/bin/env bash
# Installs what is missing, builds the debug configuration (ASan + UBSan) and runs every test,
# with the thread tests also run under ThreadSanitizer (first, so that the run ends with the
# summary of the full suite).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

# One line per phase, so that a quiet build or a long test run is seen to be working.
phase() { echo "test: $*"; }

# Builds quietly under CI (the compiler is shown only when the build fails).
build() {
  local dir=$1
  shift
  if [ "${CI:-}" = "true" ]; then
    if ! cmake --build "$dir" -j "$jobs" "$@" >"$dir/build.log" 2>&1; then
      cat "$dir/build.log"
      exit 1
    fi
  else
    cmake --build "$dir" -j "$jobs" "$@"
  fi
}

# ThreadSanitizer: only the thread library and the reporter, to keep this step short.
# Some kernels place mappings where TSan cannot work ("unexpected memory mapping");
# the tests are then run again without address-space randomisation.
status=0
tsan_tests='^(threads|reporter|uibridge|fileload)$'
phase "building the ThreadSanitizer configuration"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=tsan -DVARN_BENCH=OFF >/dev/null
build build/tsan --target threads_test reporter_test uibridge_test fileload_test
phase "running the thread tests under ThreadSanitizer"
if ! (cd build/tsan && ctest --output-on-failure -R "$tsan_tests" >ctest.log 2>&1); then
  if grep -q "unexpected memory mapping" build/tsan/ctest.log && command -v setarch >/dev/null; then
    (cd build/tsan && setarch "$(uname -m)" -R ctest --output-on-failure -R "$tsan_tests") ||
      status=1
  else
    cat build/tsan/ctest.log
    status=1
  fi
else
  cat build/tsan/ctest.log
fi

phase "building the debug configuration"
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=debug >/dev/null
build build/debug
phase "running the tests"
(cd build/debug && ctest --output-on-failure -j "$jobs") || status=1

exit "$status"
