#!/usr/bin/env bash
# Fails when a file under src/<layer>/ includes a header of a layer that cmake/layers.txt
# does not let that layer use (the CMake libraries link by the same table). Violations
# still to be mended are listed in scripts/layers-known.txt and only reported; a known
# violation that is gone must be removed from that list.
set -euo pipefail
cd "$(dirname "$0")/.."
table=cmake/layers.txt
known=scripts/layers-known.txt

declare -A allowed
while read -r layer deps; do
  allowed[$layer]=" $layer $deps "
done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$table")
# The process entry sits on top of everything.
allowed[main]=" cli platform base "

found=$(mktemp)
trap 'rm -f "$found"' EXIT
while IFS= read -r -d '' file; do
  rel=${file#src/}
  if [[ $rel == */* ]]; then layer=${rel%%/*}; else layer=main; fi
  if [[ -z ${allowed[$layer]+x} ]]; then
    echo "$file: directory src/$layer is not a layer in $table" >&2
    echo "$file -> ?" >> "$found"
    continue
  fi
  # Quoted includes of the form "<dir>/<file>"; <...> includes are third-party.
  sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_]+)\/[^"]*".*/\1/p' "$file" | sort -u |
    while read -r dep; do
      [[ ${allowed[$layer]} == *" $dep "* ]] || echo "$file -> $dep"
    done >> "$found"
done < <(find src \( -name '*.h' -o -name '*.cpp' -o -name '*.inl' \) -print0 | sort -z)

status=0
while read -r v; do
  if grep -qxF "$v" <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' "$known" 2>/dev/null); then
    echo "known layer violation: $v"
  else
    echo "layer violation: $v (not allowed by $table)" >&2
    status=1
  fi
done < "$found"
while read -r k; do
  if ! grep -qxF "$k" "$found"; then
    echo "$known lists \"$k\", which no longer occurs: remove it" >&2
    status=1
  fi
done < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$known" 2>/dev/null)
exit $status
