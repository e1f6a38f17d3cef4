#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/tools/setup.sh"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=release -DVARN_BENCH=OFF >/dev/null
cmake --build "$here/build/release" -j "$(nproc 2>/dev/null || echo 2)" --target varn >/dev/null
exec "$here/build/release/varn" "$@"
