#!/usr/bin/env bash
# The program runs natively on Wayland: under a headless Weston on a private socket, with no X
# display, `varn notes.txt` loads Qt's Wayland plugin, shows the document in a Wayland window
# (an xdg-shell toplevel whose title is the status line), takes typed keys from the
# compositor's keyboard and saves them with Ctrl+S. The keyboard is the module weston_keys.so
# (tools/weston_keys.c): the headless backend has no seat of its own.
# Skipped (status 77) without Weston or the module.
#   wayland_test.sh VARN WESTON_KEYS_MODULE
set -euo pipefail
varn=$1 module=${2:-}
command -v weston >/dev/null || { echo "wayland: weston is not installed; skipped"; exit 77; }
[ -n "$module" ] && [ -f "$module" ] ||
  { echo "wayland: no keyboard module for weston (libweston-10-dev); skipped"; exit 77; }
# Weston looks for a module given without a leading / in its own folder.
module=$(realpath "$module")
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
show_logs() {
  for log in weston varn titles; do
    echo "---- $log" >&2
    cat "$work/$log.log" >&2 2>/dev/null || true
  done
}
fail() {
  show_logs
  echo "wayland: $*" >&2
  exit 1
}
# Polls (at most about 30 s) until the file holds the line.
wait_for() {
  for _ in $(seq 300); do
    grep -qxF -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$weston_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

mkdir "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
printf 'one line\n' >"$work/notes.txt"
mkfifo "$work/keys"
: >"$work/titles.log"
export XDG_RUNTIME_DIR=$work/runtime
# kiosk-shell: every toplevel fills the output and has the keyboard, with no helper clients.
VARN_WESTON_KEYS=$work/keys VARN_WESTON_TITLES=$work/titles.log \
  weston --backend=headless-backend.so --shell=kiosk-shell.so --socket=wayland-varn \
  --idle-time=0 --no-config --modules="$module" >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 300); do
  [ -S "$XDG_RUNTIME_DIR/wayland-varn" ] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -S "$XDG_RUNTIME_DIR/wayland-varn" ]; then
  grep -q "varn-keys\|Failed to load module" "$work/weston.log" && fail "weston refused the keyboard module"
  cat "$work/weston.log"
  echo "wayland: weston did not start; skipped"
  exit 77
fi
grep -qF "varn-keys: keyboard seat ready" "$work/weston.log" || fail "weston has no keyboard"

env -u DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" WAYLAND_DISPLAY=wayland-varn \
  QT_LOGGING_RULES="qt.qpa.plugin=true" "$varn" "$work/notes.txt" >"$work/varn.log" 2>&1 &
varn_pid=$!
wait_for "$work/titles.log" "Varn  1,1 \"$work/notes.txt\"" ||
  fail "the program showed no Wayland window with the document and the keyboard"
grep -qF 'Successfully loaded Qt platform plugin "wayland"' "$work/varn.log" ||
  fail "the program did not use the Wayland plugin"

# Linux key codes: "new " typed at the start of the line, then Ctrl+S.
n=49 e=18 w=17 space=57 ctrl=29 s=31
echo "$n $e $w $space" >"$work/keys"
wait_for "$work/titles.log" "Varn  1,5 \"$work/notes.txt\"*" || fail "the typed keys did not arrive"
echo "$ctrl+$s" >"$work/keys"
printf 'new one line\n' >"$work/expected.txt"
for _ in $(seq 300); do
  cmp -s "$work/notes.txt" "$work/expected.txt" && break
  sleep 0.1
done
cmp -s "$work/notes.txt" "$work/expected.txt" ||
  fail "Ctrl+S did not save the typed text: $(od -c "$work/notes.txt" | head -n 3)"
kill -0 "$varn_pid" || fail "the program ended"
echo "wayland: typed and saved in a Wayland window"
