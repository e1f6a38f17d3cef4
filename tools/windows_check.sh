#!/usr/bin/env bash
# The Windows check: cross-builds varn.exe and the engine's unit tests with mingw-w64, runs the
# tests under Wine, then starts varn.exe under Wine on a private X server and drives it with
# xdotool as a user would: typing, saving, the close question, the Find dialog and the
# clipboard between two programs, checking the saved bytes and the window title (the status
# line) after each step, and the system Open dialog. Exits 0 when every check passed.
#
# Its set-up installs what it needs with apt (Debian 12; as root or through sudo): mingw-w64,
# Wine, GoogleTest's sources, Xvfb and xdotool. Nothing of it is needed by ./test.sh.
#   tools/windows_check.sh            build in build/windows and check
#   VARN_WINDOWS_BUILD=dir ...        build somewhere else
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARN_WINDOWS_BUILD:-$here/build/windows}"
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)
phase() { echo "windows_check: $* ($(($(date +%s) - started)) s)"; }
# Every window of the display with its title.
titles() {
  [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null || return 0
  echo "windows on $DISPLAY:"
  for w in $(xdotool search --name '.' 2>/dev/null); do
    echo "  $w $(xdotool getwindowname "$w" 2>/dev/null)"
  done
}

fail() {
  echo "windows_check: FAILED: $*" >&2
  if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
    import -display "$DISPLAY" -window root "$build/windows_check_failure.png" 2>/dev/null &&
      echo "windows_check: the screen is in $build/windows_check_failure.png" >&2
  fi
  titles >&2 || true
  if [ -n "${work:-}" ] && [ -s "$work/varn.log" ]; then
    echo "windows_check: the programs' output:" >&2
    tail -n 20 "$work/varn.log" >&2
  fi
  exit 1
}

# ----- set-up ---------------------------------------------------------------------------------
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 wine googletest xvfb xdotool
  x11-utils imagemagick)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    echo "windows_check: missing ${missing[*]}; run as root: apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  phase "installing ${missing[*]}"
  apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ----- the build ------------------------------------------------------------------------------
phase "cross-building varn.exe and the unit tests"
mkdir -p "$build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=release -DVARN_BENCH=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; fail "configuring the Windows build"; }
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; fail "building"; }
[ -f "$build/varn.exe" ] || fail "no varn.exe was built"

# ----- Wine: a prefix of this run's own, kept alive by one server, on a private X server ---
work="$(mktemp -d /tmp/varn-windows-check.XXXXXX)"
xvfb_pid=""
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# ----- the zip: what a Windows user unpacks; the program checks below run from it ------------
phase "packing and unpacking the zip"
(cd "$build" && cpack -G ZIP >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; fail "cpack"; }
zip="$build/varn-$(sed -n 's/^project(varn VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")-windows-x64.zip"
[ -f "$zip" ] || fail "no zip at $zip"
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "unpacking $zip"
app="$(dirname "$(find "$work/unpacked" -name varn.exe | head -n 1)")"
for f in varn.exe varn.cfg LICENSE README.txt; do
  [ -f "$app/$f" ] || fail "the zip has no $f"
done
exe="$app/varn.exe"

# ----- a private X server: Wine's desktop process is bound to the display it starts on -----
for n in $(seq 120 250); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  if [ -e "/tmp/.X11-unix/X$n" ]; then
    export DISPLAY=":$n"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "${DISPLAY:-}" ] || fail "no private X server could be started"

phase "making the Wine prefix"
# One server for the whole run: each program then starts in a fraction of a second instead of
# waiting for the previous server to end.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot"; }
# Without a window manager Wine would wait for one on every hide and destroy of a window.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 ||
  fail "setting Managed=N"
# The fault tests end processes with unhandled exceptions: no debugger and no crash dialog
# (which would wait on the display for somebody to close it).
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 ||
  fail "turning the crash dialog off"
wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
  >/dev/null 2>&1 || true

phase "running the unit tests under Wine"
# (The window layer's tests fail rather than skip here when Wine makes no windows.)
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 600) || fail "the unit tests"


# wait_title EXACT [SECONDS]: polls every 50 ms for a window whose title is exactly EXACT and
# prints its id.
wait_title() {
  local want=$1 limit=${2:-30} deadline w
  deadline=$(($(date +%s) + limit))
  while [ "$(date +%s)" -le "$deadline" ]; do
    for w in $(xdotool search --name '.' 2>/dev/null); do
      if [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$want" ]; then
        echo "$w"
        return 0
      fi
    done
    sleep 0.05
  done
  fail "no window titled '$want' within $limit s"
}

# wait_exit PID STATUS: the program ends (within 30 s) with that exit status.
wait_exit() {
  local pid=$1 want=$2 status=0 i
  for i in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end within 30 s"
  wait "$pid" || status=$?
  [ "$status" -eq "$want" ] || fail "the program ended with status $status, not $want"
}

# expect_bytes FILE TEXT: the file holds exactly those bytes (printf notation).
expect_bytes() {
  local want
  want=$(printf "$2" | od -An -tx1)
  [ "$(od -An -tx1 "$1")" = "$want" ] ||
    fail "$1 holds $(od -An -c "$1" | tr -s ' ') instead of $(printf "$2" | od -An -c | tr -s ' ')"
}

# wait_focus WINDOW: Wine gives the keys to its foreground window and moves the X focus there
# itself (there is no window manager); a window that has just appeared takes a moment. Waits
# (30 s at most) until the window has the focus, so that no key goes to another one. When a
# system dialog has closed, Wine makes its owner the foreground again without moving the X
# focus back from the root: after a second on no window of the program, the keys go on (the
# title checks after every step show where they went).
wait_focus() {
  local w=$1 i f
  for i in $(seq 600); do
    f=$(xdotool getwindowfocus 2>/dev/null || true)
    [ "$f" = "$w" ] && return 0
    if [ "$i" -gt 20 ] && [ -n "$f" ] && [ -z "$(xdotool getwindowname "$f" 2>/dev/null)" ]; then
      return 0
    fi
    sleep 0.05
  done
  fail "window $w ($(xdotool getwindowname "$w" 2>/dev/null)) did not get the focus within 30 s"
}

# keys WINDOW KEY...: presses keys once the window has the focus; typed WINDOW TEXT types.
keys() {
  local w=$1
  shift
  wait_focus "$w"
  xdotool key --clearmodifiers "$@"
}
typed() {
  wait_focus "$1"
  xdotool type --delay 5 "$2"
}

start() {
  (cd "$work/files" && exec wine "$exe" "$@") >>"$work/varn.log" 2>&1 &
  started_pid=$!
  pids+=("$started_pid")
}

mkdir -p "$work/files"
windir() { winepath -w "$work/files/$1" 2>/dev/null; }

phase "typing, saving and the close question"
printf 'hello\n' >"$work/files/a.txt"
a=$(windir a.txt)
start a.txt
pid=$started_pid
w=$(wait_title "Varn  1,1 \"$a\"" 120)
typed "$w" "abc"
wait_title "Varn  1,4 \"$a\"*" >/dev/null
keys "$w" ctrl+s
wait_title "Varn  1,4 \"$a\"" >/dev/null
expect_bytes "$work/files/a.txt" 'abchello\n'
typed "$w" "X"
wait_title "Varn  1,5 \"$a\"*" >/dev/null
keys "$w" alt+F4
q=$(wait_title "Save Changes?")
keys "$q" n
wait_exit "$pid" 0
expect_bytes "$work/files/a.txt" 'abchello\n'

phase "the close question answered Yes saves"
start a.txt
pid=$started_pid
w=$(wait_title "Varn  1,1 \"$a\"")
keys "$w" End
typed "$w" "!"
wait_title "Varn  1,10 \"$a\"*" >/dev/null
keys "$w" alt+F4
q=$(wait_title "Save Changes?")
keys "$q" y
wait_exit "$pid" 0
expect_bytes "$work/files/a.txt" 'abchello!\n'

phase "the Find dialog"
printf 'one two three two\n' >"$work/files/f.txt"
f=$(windir f.txt)
start f.txt
pid=$started_pid
w=$(wait_title "Varn  1,1 \"$f\"")
keys "$w" ctrl+f
d=$(wait_title "Find")
typed "$d" "three"
keys "$d" Return
wait_title "Varn  1,9 \"$f\"" >/dev/null
# The next match of another text, searched again with F3 from where the last one stopped.
keys "$w" ctrl+f
d=$(wait_title "Find")
keys "$d" ctrl+a
typed "$d" "two"
keys "$d" Return
wait_title "Varn  1,15 \"$f\"" >/dev/null
keys "$w" alt+F4
wait_exit "$pid" 0
expect_bytes "$work/files/f.txt" 'one two three two\n'

phase "the system Open dialog"
start a.txt
pid=$started_pid
w=$(wait_title "Varn  1,1 \"$a\"")
keys "$w" ctrl+o
o=$(wait_title "Open")
typed "$o" "f.txt"
keys "$o" Return
wait_title "Varn  1,1 \"$f\"" >/dev/null
# A typed wildcard is answered as that pattern: the window opens each match.
keys "$w" ctrl+o
o=$(wait_title "Open")
typed "$o" "a*.t?t"
keys "$o" Return
wait_title "Varn  1,1 \"$a\"" >/dev/null
keys "$w" alt+F4
wait_exit "$pid" 0

phase "a second start hands its files to the running program"
mkdir -p "$work/files/sub"
printf 'handed\n' >"$work/files/h.txt"
h=$(windir h.txt)
start a.txt
pid=$started_pid
w=$(wait_title "Varn  1,1 \"$a\"")
# From another folder, with a name relative to it: the master resolves it against the sender's.
status=0
(cd "$work/files/sub" && timeout 60 wine "$exe" ../h.txt >>"$work/varn.log" 2>&1) ||
  status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
wh=$(wait_title "Varn  1,1 \"$h\"")
keys "$wh" alt+F4
keys "$w" alt+F4
wait_exit "$pid" 0

phase "the clipboard between two programs"
# Another program file is another program (no hand-off between them). Wine gives the keys to
# its foreground window whatever window X focuses, and a started program takes the foreground:
# the first program copies before the second starts, and the second is closed before the first
# is spoken to again. The line holds a byte that no character stands for in the code page, so
# only the exact bytes (not the text other programs see) can bring it across. Both files hold
# such a byte, so both are documents of the code page (the title names it), not UTF-8.
mkdir -p "$work/other"
cp "$app/varn.exe" "$app/varn.cfg" "$work/other/"
printf 'copied \x81 line\n' >"$work/files/c1.txt"
printf 'x\x81\n' >"$work/files/c2.txt"
c1=$(windir c1.txt)
c2=$(windir c2.txt)
start c1.txt
pid1=$started_pid
w1=$(wait_title "Varn  1,1 CP1252 \"$c1\"")
# Copy without a selection takes the cursor line, line end included.
keys "$w1" ctrl+Insert
(cd "$work/files" && exec wine "$work/other/varn.exe" c2.txt) >>"$work/varn.log" 2>&1 &
pid2=$!
pids+=("$pid2")
w2=$(wait_title "Varn  1,1 CP1252 \"$c2\"")
keys "$w2" shift+Insert
wait_title "Varn  1,1 CP1252 \"$c2\"*" >/dev/null
keys "$w2" ctrl+s
wait_title "Varn  1,1 CP1252 \"$c2\"" >/dev/null
expect_bytes "$work/files/c2.txt" 'copied \x81 line\nx\x81\n'
keys "$w2" alt+F4
wait_exit "$pid2" 0
keys "$w1" alt+F4
wait_exit "$pid1" 0

phase "all checks passed"
