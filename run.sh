#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/tools/setup.sh"
dir="$here/build/release"
# Standard output stays the program's; the first, long build is announced on standard error.
[ -f "$dir/build.ninja" ] || echo "run: building the release program" >&2
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=release -DVARN_BENCH=OFF >/dev/null
# Quiet when it works; when it fails, the compiler's messages are what the user needs.
if ! cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target varn >"$dir/build.log" 2>&1; then
  cat "$dir/build.log" >&2
  echo "run: the build failed" >&2
  exit 1
fi
exec "$here/build/release/varn" "$@"
