#!/usr/bin/env bash
# Makes docs/screenshots/<scheme>.png: the same document in every colour scheme, drawn by the
# real program under a private X server, with a stream selection (left half) and a column
# selection (right half) and the window title (the status line) above each half.
# Needs Xvfb, xdotool and ImageMagick; builds the release program first unless VARN is given.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/docs/screenshots"
varn="${VARN:-}"
if [ -z "$varn" ]; then
  cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=release -DVARN_BENCH=OFF >/dev/null
  cmake --build "$here/build/release" -j 4 --target varn >/dev/null
  varn="$here/build/release/varn"
fi
for tool in Xvfb xdotool convert import; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing" >&2; exit 1; }
done

# A fixed folder, so that every title shows the same path.
work=/tmp/varn-screenshots
rm -rf "$work"
mkdir -p "$work"
xvfb_pid=""
varn_pid=""
cleanup() {
  [ -n "$varn_pid" ] && kill "$varn_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 70 200); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$display" ] || { echo "screenshots: no X server could be started" >&2; exit 1; }
export DISPLAY="$display"

cat >"$work/sample.txt" <<'TEXT'
// The sample every scheme shows.
#include <stdio.h>

int main(void) {
	const char* greeting = "hello, world";
	for (int i = 0; i < 3; i++)
		printf("%d: %s\n", i, greeting);
	return 0;
}
TEXT

keys() { xdotool key --clearmodifiers --delay 60 "$@"; sleep 0.4; }

# Puts the cursor at line, column (1-based) and waits until the title shows it there.
goto_cell() {
  local window=$1 line=$2 column=$3 moves=() i
  for i in $(seq 2 "$line"); do moves+=(Down); done
  for i in $(seq 2 "$column"); do moves+=(Right); done
  for _ in 1 2 3; do
    keys Escape ctrl+Home "${moves[@]}"
    sleep 0.5
    case "$(xdotool getwindowname "$window")" in *"  $line,$column "*) return 0 ;; esac
  done
  echo "screenshots: the cursor did not reach $line,$column" >&2
  return 1
}

# One half: the window's client area with its title written above it.
shot() {
  local window=$1 file=$2 title
  sleep 0.6
  title="$(xdotool getwindowname "$window")"
  import -window "$window" "$work/raw.png"
  convert -background '#e8e8e8' -fill black -font DejaVu-Sans -pointsize 13 \
    -size "$(identify -format %w "$work/raw.png")x22" -gravity west label:" $title" \
    "$work/raw.png" -append "$file"
}

schemes=(system black white gray amber red green blue cyan mono inverse)
mkdir -p "$out"
for scheme in "${schemes[@]}"; do
  home="$work/home-$scheme"
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  (cd "$work" && exec env HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
    "$varn" "-dColorScheme=$scheme" -dWindowWidth=470 -dWindowHeight=230 \
    -dWindowX=0 -dWindowY=0 sample.txt >/dev/null 2>&1) &
  varn_pid=$!
  window=""
  for _ in $(seq 200); do
    window="$(xdotool search --onlyvisible --name '^Varn' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "screenshots: no window for $scheme" >&2; exit 1; }
  xdotool windowfocus "$window"
  sleep 0.5
  # A stream selection from line 4, column 9 to line 6, column 12.
  goto_cell "$window" 4 9
  keys shift+Down shift+Down shift+Right shift+Right shift+Right
  shot "$window" "$work/stream.png"
  # A column selection: columns 12 to 21 of lines 5 to 8.
  goto_cell "$window" 5 12
  keys ctrl+b Right Right Right Right Right Right Right Right Right Right Down Down Down
  shot "$window" "$work/column.png"
  convert "$work/stream.png" "$work/column.png" +append -strip "$out/$scheme.png"
  kill "$varn_pid" 2>/dev/null || true
  wait "$varn_pid" 2>/dev/null || true
  varn_pid=""
  echo "screenshots: $out/$scheme.png"
done
