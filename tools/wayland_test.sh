#!/usr/bin/env bash
# The program runs natively on Wayland: under a headless Weston on a private socket, with no X
# display, `varn notes.txt` loads Qt's Wayland plugin and shows the document in a Wayland
# window (an xdg-shell toplevel the compositor configures). Skipped (status 77) without Weston.
#   wayland_test.sh VARN
set -euo pipefail
varn=$1
command -v weston >/dev/null || { echo "wayland: weston is not installed; skipped"; exit 77; }
work=$(mktemp -d)
chmod 700 "$work"
weston_pid="" varn_pid=""
cleanup() {
  [ -n "$varn_pid" ] && kill "$varn_pid" 2>/dev/null || true
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Polls (at most about 30 s) until the file holds the text.
wait_for() {
  for _ in $(seq 300); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

mkdir "$work/runtime" "$work/home"
printf 'one line\n' >"$work/notes.txt"
export XDG_RUNTIME_DIR=$work/runtime
weston --backend=headless-backend.so --socket=wayland-varn --idle-time=0 --no-config \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
if ! wait_for "$work/weston.log" "launching"; then
  cat "$work/weston.log"
  echo "wayland: weston did not start; skipped"
  exit 77
fi
[ -S "$XDG_RUNTIME_DIR/wayland-varn" ] || { echo "wayland: no compositor socket; skipped"; exit 77; }

env -u DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" WAYLAND_DISPLAY=wayland-varn \
  QT_LOGGING_RULES="qt.qpa.*=true" "$varn" "$work/notes.txt" >"$work/varn.log" 2>&1 &
varn_pid=$!
if ! wait_for "$work/varn.log" "Received xdg_toplevel.configure"; then
  cat "$work/varn.log" >&2
  echo "wayland: the program showed no Wayland window" >&2
  exit 1
fi
grep -qF 'Successfully loaded Qt platform plugin "wayland"' "$work/varn.log" || {
  cat "$work/varn.log" >&2
  echo "wayland: the program did not use the Wayland plugin" >&2
  exit 1
}
kill -0 "$varn_pid" || { echo "wayland: the program ended while showing its window" >&2; exit 1; }
echo "wayland: the document window is a Wayland toplevel"
