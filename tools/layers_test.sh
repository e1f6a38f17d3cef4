#!/usr/bin/env bash
# The folders of editor/ are layers, listed here from the bottom up: a file may include headers
# of its own folder and of the folders below it, never of one above. platform/ (the window-system
# interface and the code-page tables) stands below them all; platform/qt/ implements it and may
# use only base/ of the editor. Fails with a line per include that runs upward.
#   layers_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
layers=(platform editor/base editor/storage editor/files editor/config editor/text editor/view
  editor/document editor/commands editor/process editor/ui)
rank() {
  local folder=$1 i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$folder" ] && { echo "$i"; return; }
  done
  echo -1
}
status=0
checked=0
# The rank of the layer a header belongs to, from its include text ("storage/xstream.h",
# "platform/ui.h"); nothing for system headers, test helpers and resources.
header_rank() {
  case "$1" in
    platform/qt/*) echo 99 ;;
    platform/*) echo 0 ;;
    */*) rank "editor/${1%%/*}" ;;
    *) echo -1 ;;
  esac
}
for dir in "${layers[@]}" platform/qt; do
  if [ "$dir" = platform/qt ]; then own=$(rank editor/base); else own=$(rank "$dir"); fi
  for file in "$dir"/*.h "$dir"/*.cpp; do
    [ -f "$file" ] || continue
    checked=$((checked + 1))
    while IFS= read -r included; do
      r=$(header_rank "$included")
      [ "$dir" = platform/qt ] && [ "$r" = 99 ] && continue
      if [ "$r" -gt "$own" ]; then
        echo "layers: $file includes $included, which is in a higher layer" >&2
        status=1
      elif [ "$r" = -1 ] && [ "${included#*/}" = "$included" ] && [ "${included#resources/}" = "$included" ]; then
        echo "layers: $file includes \"$included\" without its folder" >&2
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
[ "$checked" -gt 40 ] || { echo "layers: found only $checked files; is $1 the source folder?" >&2; exit 1; }
exit $status
