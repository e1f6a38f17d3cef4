#!/usr/bin/env bash
# Runs tools/setup.sh (its path is the argument) against stand-in tools: dpkg-query reports
# two packages missing, apt-get and sudo record their calls or fail. The cases of a user who
# is not root run as that user: this one, or "nobody" through setpriv when the test runs as
# root. Exits 77 (skipped) when those cases cannot run here.
set -uo pipefail

setup=${1:?usage: setup_test.sh <path of setup.sh>}
work=$(mktemp -d "${TMPDIR:-/tmp}/setup_test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$setup" "$work/setup.sh" && chmod 755 "$work/setup.sh" || exit 1
bash_path=$BASH
env_path=$(command -v env)

failures=0
fail() {
  echo "FAIL [$case]: $*"
  failures=$((failures + 1))
}

# ---- Stand-in tools, one folder per case: the script sees nothing else on its PATH ----

new_case() {
  case=$1
  dir="$work/$case"
  mkdir -p "$dir/bin"
  chmod 777 "$dir" # the unprivileged user writes the stand-ins' records here
  for tool in env grep id; do
    ln -s "$(command -v "$tool")" "$dir/bin/$tool"
  done
  printf '%s\n' cmake g++ >"$dir/missing"
  cat >"$dir/bin/dpkg-query" <<EOF
#!/bin/sh
# The last argument is the package; those listed in missing are not installed.
for p; do :; done
if grep -qx -- "\$p" "$dir/missing"; then
  echo "dpkg-query: no packages found matching \$p" >&2
  exit 1
fi
printf 'install ok installed'
EOF
  chmod 755 "$dir/bin/dpkg-query"
}

# apt-get that records its arguments and the front-end setting, and succeeds.
add_apt_get() {
  cat >"$dir/bin/apt-get" <<EOF
#!/bin/sh
echo "\${DEBIAN_FRONTEND:-unset} \$*" >>"$dir/apt.log"
EOF
  chmod 755 "$dir/bin/apt-get"
}

# sudo that runs the command (works) or refuses, as it does without a password.
add_sudo() {
  if [ "$1" = works ]; then
    printf '#!/bin/sh\necho "$*" >>"%s/sudo.log"\nexec "$@"\n' "$dir" >"$dir/bin/sudo"
  else
    printf '#!/bin/sh\necho "sudo: a password is required" >&2\nexit 1\n' >"$dir/bin/sudo"
  fi
  chmod 755 "$dir/bin/sudo"
}

# Runs setup.sh with only the case's tools, as the user given by the runner array.
run_setup() {
  "$@" "$env_path" -i PATH="$dir/bin" HOME="$dir" "$bash_path" "$work/setup.sh" \
    >"$dir/out" 2>"$dir/err"
  status=$?
}

expect_status() {
  [ "$status" -eq "$1" ] || fail "exit status $status, expected $1; stderr: $(cat "$dir/err")"
}
expect_file() { # file, expected content
  local got
  got=$(cat "$dir/$1" 2>/dev/null)
  [ "$got" = "$2" ] || fail "$1 is [$got], expected [$2]"
}

advice="apt-get update && apt-get install -y --no-install-recommends cmake g++"
su_advice="setup: (without sudo, su -c '$advice' asks for root's password)"
installing="setup: installing 2 packages: cmake g++"

# ---- Who the unprivileged user is ----

as_user=()
user_cases=yes
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
    as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
    if ! "${as_user[@]}" "$bash_path" -c "test -r '$work/setup.sh'" 2>/dev/null; then
      echo "skip: nobody cannot read $work"
      user_cases=no
    fi
  else
    echo "skip: running as root without setpriv or a nobody user"
    user_cases=no
  fi
fi

# ---- Cases ----

# Everything present: nothing said, nothing run.
new_case all-present
: >"$dir/missing"
add_apt_get
run_setup
expect_status 0
expect_file out ""
expect_file err ""
expect_file apt.log ""

if [ "$user_cases" = yes ]; then
  # Not root and no sudo: no claim to install, and the advice is the script's own command.
  new_case no-sudo
  run_setup "${as_user[@]}"
  expect_status 1
  expect_file out ""
  grep -q installing "$dir/err" && fail "claims to install: $(cat "$dir/err")"
  expect_file err "setup: these packages are missing: cmake g++
setup: not root, and sudo is absent; run as root:  $advice
$su_advice"

  # Not root, sudo works: each apt step through sudo, non-interactive, without recommends.
  new_case sudo-works
  add_sudo works
  add_apt_get
  run_setup "${as_user[@]}"
  expect_status 0
  expect_file out "$installing"
  expect_file err ""
  expect_file apt.log "noninteractive update -q
noninteractive install -y -q --no-install-recommends cmake g++"
  [ "$(grep -c apt-get "$dir/sudo.log" 2>/dev/null)" = 2 ] ||
    fail "apt-get not run through sudo: $(cat "$dir/sudo.log" 2>/dev/null)"

  # Not root, sudo refuses: the failure ends with the advice, and apt never runs.
  new_case sudo-refuses
  add_sudo refuses
  add_apt_get
  run_setup "${as_user[@]}"
  expect_status 1
  expect_file out "$installing"
  expect_file apt.log ""
  tail -n 2 "$dir/err" | head -n 1 |
    grep -qxF "setup: they could not be installed; run as root:  $advice" ||
    fail "no advice after the failure: $(cat "$dir/err")"
  tail -n 1 "$dir/err" | grep -qxF "$su_advice" || fail "no su advice: $(cat "$dir/err")"
fi

if [ "$(id -u)" -eq 0 ]; then
  # Root: apt-get directly, sudo (present) left alone.
  new_case root
  add_sudo works
  add_apt_get
  run_setup
  expect_status 0
  expect_file out "$installing"
  expect_file apt.log "noninteractive update -q
noninteractive install -y -q --no-install-recommends cmake g++"
  expect_file sudo.log ""

  # Root, apt-get fails (here: absent): the advice, and a failed status.
  new_case root-apt-fails
  run_setup
  expect_status 1
  expect_file out "$installing"
  tail -n 2 "$dir/err" | head -n 1 |
    grep -qxF "setup: they could not be installed; run as root:  $advice" ||
    fail "no advice after the failure: $(cat "$dir/err")"
  tail -n 1 "$dir/err" | grep -qxF "$su_advice" || fail "no su advice: $(cat "$dir/err")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
[ "$user_cases" = yes ] || exit 77
echo "setup.sh: all cases passed"
