#!/usr/bin/env bash
# Installs, with apt, what building and testing Varn needs and this machine lacks.
# Called by run.sh and test.sh; safe to run again (it installs nothing that is present).
set -euo pipefail

# dpkg-dev and file: the Debian package's computed dependencies (dpkg-shlibdeps, and CPack
# finding the programs in it); zlib1g-dev: the program's icon (PNG files); libxcb1-dev: large
# clipboard texts handed to other programs in pieces under X; libx11-dev: the lock keys' state
# read from the X keyboard extension; libsm-dev: the start-up test's stand-in session manager
# (logout); lintian and
# desktop-file-utils: the package test's checks; qt6-wayland: the window on a Wayland desktop;
# weston, libweston-10-dev and pkg-config: the Wayland test's headless compositor and the
# keyboard module it loads into it; unicode-data and python3: the Unicode tables generated at
# build time; ibus and ibus-m17n: the end-to-end test of typing through an input method.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core unicode-data python3 xvfb xdotool x11-utils
  xclip imagemagick dpkg-dev file zlib1g-dev libxcb1-dev libx11-dev libsm-dev lintian
  desktop-file-utils qt6-wayland weston libweston-10-dev ibus ibus-m17n)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# The command this script runs, for a person to run as root when the script cannot.
advice="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
cannot_install() {
  echo "setup: these packages are missing: ${missing[*]}" >&2
  echo "setup: $1; run as root:  $advice" >&2
  echo "setup: (without sudo, su -c '$advice' asks for root's password)" >&2
  exit 1
}

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  cannot_install "not root, and sudo is absent"
fi
# What the wait is for; apt's own lines (each download, each package unpacked and set up)
# then show how far it is.
echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
# Through env, so that the setting reaches apt past sudo's environment reset.
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
if ! "${apt[@]}" update -q ||
  ! "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"; then
  cannot_install "they could not be installed"
fi
