#!/usr/bin/env bash
# docs/settings.md keeps up with the code: every setting the program reads or writes by a
# literal name has its row, and every row names a source file that really uses the setting.
#   settings_doc_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
doc=docs/settings.md
status=0

names=$(grep -ohE '\b(GetString|GetNumber|ReadFlag|ReadSetting|ReadNumber|SetString|SetNumber)\([^;"]*"[A-Za-z.]+"' \
  editor/*/*.cpp app/*.cpp platform/qt/*.cpp 2>/dev/null | grep -oE '"[A-Za-z.]+"' | tr -d '"' | sort -u)
[ -n "$names" ] || { echo "settings_doc: found no settings in the code" >&2; exit 1; }
for name in $names; do
  if ! grep -qF "\`$name\`" "$doc"; then
    echo "settings_doc: the code uses the setting $name, which $doc does not list" >&2
    status=1
  fi
done

# Rows: | `Name` | default | section | meaning | `file` |, possibly with `Name1`, `Name2`.
while IFS= read -r row; do
  file=$(echo "$row" | sed -n 's/.*| `\([^`]*\)` |$/\1/p')
  [ -n "$file" ] || continue
  for name in $(echo "$row" | sed -n 's/^| \(`[A-Za-z0-9]*`\(, `[A-Za-z0-9]*`\)*\) |.*/\1/p' | tr -d '`,'); do
    if ! grep -qF "\"$name\"" "$file" 2>/dev/null; then
      echo "settings_doc: $doc says $file reads $name, but it does not name it" >&2
      status=1
    fi
  done
done < <(grep '^| `' "$doc")
exit $status
