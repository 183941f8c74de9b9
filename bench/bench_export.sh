#!/usr/bin/env bash
# `trevok export` of a specification of about 50 MB: the peak memory of the program (it
# must not hold more than two copies of the text) and the SHA-256 it reports against
# sha256sum of the written file. Takes the build directory as its argument.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=${1:-build}
out=bench/out
mkdir -p "$out"
trevok="$build/trevok"
fake="$build/trevok-fake-server"
for f in "$trevok" "$fake"; do
  [[ -x "$f" ]] || { echo "missing $f: build the targets trevok and trevok-fake-server" >&2; exit 1; }
done

# The demo product with 25,000 requirements of about 2 kB of description each.
seed="$out/export-seed.json"
jq '
  .products[0] as $p
  | ($p.categories | map(select(.entity_type == "requirement"))) as $cats
  | ([range(0; 30)] | map("Statement lines that arrive out of order stay unmatched until resolved. ") | add) as $para
  | .products[0].requirements = [range(1; 25001) as $i
      | $cats[$i % ($cats | length)] as $c
      | {
          kind: "requirement",
          category_id: $c.id,
          title: "Item \($i): keep the ledger balanced when statements arrive out of order",
          description: "Requirement \($i). \($para)",
          status_id: $p.statuses[0].id
        }]
' tests/data/seed/demo.json > "$seed"

log="$out/export-server.out"
start_fake_server "$fake" "$seed" "$log"

export TREVOK_SERVER="$url" TREVOK_TOKEN="$(jq -r '.users[0].token' "$seed")"
export TREVOK_PRODUCT="$(jq -r '.products[0].id' "$seed")"
export TREVOK_CONFIG_DIR="$out/export-config" TREVOK_NO_UPDATE_CHECK=1
unset TREVOK_OUTPUT TREVOK_ALLOW_HTTP

spec="$out/export-product.md"
rm -f "$spec"
/usr/bin/time -f '%M' -o "$out/export.rss" "$trevok" export --file "$spec" -o json > "$out/export.json"
size=$(stat -c %s "$spec")
rss_kb=$(cat "$out/export.rss")
reported=$(jq -r .sha256 "$out/export.json")
actual=$(sha256sum "$spec" | cut -d' ' -f1)
[[ "$reported" == "$actual" ]] || { echo "SHA-256 differs: reported $reported, file $actual" >&2; exit 1; }

# The same program doing nothing with the text: what the program itself costs.
/usr/bin/time -f '%M' -o "$out/export-base.rss" "$trevok" version > /dev/null
base_kb=$(cat "$out/export-base.rss")
awk -v s="$size" -v r="$rss_kb" -v b="$base_kb" 'BEGIN {
  printf "specification: %.1f MB; SHA-256 matches sha256sum of the file\n", s / 1e6
  printf "peak memory: %.1f MB (%.2f copies of the text); trevok version alone: %.1f MB\n", r * 1024 / 1e6, r * 1024 / s, b * 1024 / 1e6
}'
if (( rss_kb * 1024 > 2 * size + base_kb * 1024 )); then
  echo "more than two copies of the text in memory" >&2
  exit 1
fi
