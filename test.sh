#!/usr/bin/env bash
# Installs what is missing, builds the debug configuration (ASan + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=debug >/dev/null
if [ "${CI:-}" = "true" ]; then
  # Keep CI's output readable: show the compiler only when the build fails.
  if ! cmake --build build/debug -j "$jobs" >build/debug/build.log 2>&1; then
    cat build/debug/build.log
    exit 1
  fi
else
  cmake --build build/debug -j "$jobs"
fi
cd build/debug
ctest --output-on-failure -j "$jobs"
