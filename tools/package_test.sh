#!/usr/bin/env bash
# Makes the Debian package of a build folder, unpacks it into a temporary root (dpkg -x) and
# checks it as a user's machine would see it: the files a desktop expects, dependencies that
# cover every library the program links, and the installed program answering `varn -?` with
# the defaults it finds under the root's share/varn/; and lintian, when it is installed, with
# nothing to say (errors or warnings). The hardening tags count only for the release build: the
# sanitizer builds are meant for tests, not for users.
#   package_test.sh CPACK CPACK_CONFIG BUILD_TYPE "ICON_SIZE ..."
set -euo pipefail
cpack=$1 config=$2 build=${3:-release} icon_sizes=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

if ! "$cpack" --config "$config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}
root=$work/root
dpkg -x "$deb" "$root"

for file in usr/bin/varn usr/share/applications/varn.desktop usr/share/varn/varn.cfg \
  usr/share/man/man1/varn.1.gz usr/share/doc/varn/keys.md usr/share/doc/varn/settings.md \
  usr/share/doc/varn/copyright usr/share/doc/varn/changelog.gz; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
[ -x "$root/usr/bin/varn" ] || fail "/usr/bin/varn is not executable"
grep -qx 'License: Expat' "$root/usr/share/doc/varn/copyright" ||
  fail "the copyright file names no MIT (Expat) licence"
[ -n "$icon_sizes" ] || fail "no icon sizes given"
for size in $icon_sizes; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/varn.png" ] ||
    fail "the package lacks the ${size}x${size} icon"
done
grep -qx 'Exec=varn %F' "$root/usr/share/applications/varn.desktop" ||
  fail "the desktop entry does not open several files"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/varn.desktop" || fail "invalid desktop entry"
else
  echo "package: desktop-file-validate is not installed; the desktop entry is not validated"
fi
if command -v lintian >/dev/null; then
  suppress=()
  if [ "$build" != release ]; then
    suppress=(--suppress-tags hardening-no-relro,hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie)
  fi
  if ! lintian --fail-on error,warning "${suppress[@]}" \
    "$deb" >"$work/lintian.log" 2>&1 || grep -q '^[EW]: ' "$work/lintian.log"; then
    cat "$work/lintian.log" >&2
    fail "lintian finds fault with the package"
  fi
else
  echo "package: lintian is not installed; the package is not checked with it"
fi

# Every library the program names must come from a package the Depends field names.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package has no Depends field"
packages_of() { # library path -> the packages that own it (with or without the /usr alias)
  local path=$1 alias
  case $path in /usr/*) alias=${path#/usr} ;; *) alias=/usr$path ;; esac
  { dpkg -S "$path" 2>/dev/null || dpkg -S "$alias" 2>/dev/null || true; } | sed 's/:.*//' | tr ',' '\n'
}
needed=$(readelf -d "$root/usr/bin/varn" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "the program names no libraries"
for lib in $needed; do
  path=$(ldd "$root/usr/bin/varn" | awk -v lib="$lib" '$1 == lib { print $3 }')
  [ -n "$path" ] || fail "$lib is not found on this machine"
  covered=no
  for package in $(packages_of "$path"); do
    package=${package// /}
    if echo ", $depends," | grep -Eq "[ ,|]${package//+/\\+}( \\(|,| \\|)"; then covered=yes; fi
  done
  [ $covered = yes ] || fail "$lib ($path) comes from no package in Depends: $depends"
done

# The installed program, with a home of its own and no display.
mkdir "$work/home"
if ! output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME HOME="$work/home" "$root/usr/bin/varn" -? 2>&1); then
  echo "$output" >&2
  fail "the installed varn -? failed"
fi
echo "$output" | grep -qF "default configuration from \"$root/usr/share/varn/varn.cfg\"" ||
  fail "the installed program does not find its defaults: $output"
echo "$output" | grep -qF "user configuration from \"$work/home/.config/varn/varn.cfg\"" ||
  fail "the installed program does not name the user file: $output"
echo "$output" | grep -qx -- "-? or -h  show this help information" || fail "no help: $output"
version=$(dpkg-deb -f "$deb" Version)
echo "$output" | grep -q "^Varn $version " || fail "the package's version $version is not the program's"
echo "package: $(basename "$deb"), Depends: $depends"
