#!/usr/bin/env bash
# The indexer's layers, lowest first: platform <- engine <- core <- acquire.
# A source file of a layer may include the headers of its own layer and of
# the layers below it, never of one above. VeskEngine's entry point
# (indexer/engine/main.cpp) is the program on top and includes any layer.
# Prints every include against the rule and fails when there is one.
#
#   tools/check_layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers=(platform engine core acquire)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
bad=0
for layer in "${layers[@]}"; do
  own=$(rank "$layer")
  for file in "$root"/indexer/"$layer"/*.h "$root"/indexer/"$layer"/*.cpp "$root"/indexer/"$layer"/*.inc; do
    [ -e "$file" ] || continue
    [ "$file" = "$root/indexer/engine/main.cpp" ] && continue
    while IFS=: read -r line text; do
      target=$(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"indexer/\([a-z_]*\)/.*|\1|p' <<<"$text")
      [ -n "$target" ] || continue
      if [ "$(rank "$target")" -gt "$own" ]; then
        header=${text#*\"}
        echo "${file#"$root"/}:$line: $layer includes $target (${header%%\"*})"
        bad=1
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"indexer/' "$file" || true)
  done
done
if [ "$bad" -ne 0 ]; then
  echo "check_layers: includes against the layer rule platform <- engine <- core <- acquire" >&2
  exit 1
fi
echo "check_layers: every include follows platform <- engine <- core <- acquire"
