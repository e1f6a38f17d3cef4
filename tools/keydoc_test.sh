#!/usr/bin/env bash
# The committed key reference is what the key reference writer makes from the binding table
# today, and the manual page built from the same table reads without warnings.
#   keydoc_test.sh KEYDOC COMMITTED_KEYS_MD BUILT_MAN_PAGE
set -euo pipefail
keydoc=$1 committed=$2 man_page=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$keydoc" markdown "$work/keys.md"
if ! diff -u "$committed" "$work/keys.md"; then
  echo "keys_doc: docs/keys.md differs from the binding table;" \
    "rewrite it with: cmake --build <build folder> --target keys_doc" >&2
  exit 1
fi

grep -q '^## Plain keys' "$committed"
grep -q '^## Brief keys' "$committed"

# The manual page: built, with its key tables, and free of formatter warnings.
[ -f "$man_page" ] || { echo "keys_doc: $man_page was not built" >&2; exit 1; }
grep -q '^\.SS Plain keys' "$man_page"
grep -q '^\.SS Brief keys' "$man_page"
if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then
    echo "keys_doc: the manual page has formatter warnings:" >&2
    echo "$warnings" >&2
    exit 1
  fi
fi
