#!/usr/bin/env bash
# Listing 10,000 requirements: `trevok req list -o json` and `trevok req list` (table)
# against the fake server, and curl fetching the same answers with the same request
# sequence over one connection, in one hyperfine run. Prints the medians and the ratios
# to curl. Takes the build directory and, optionally, another trevok binary (an earlier
# build) measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=${1:-build}
baseline=${2:-}
out=bench/out
mkdir -p "$out"
trevok="$build/trevok"
fake="$build/trevok-fake-server"
for f in "$trevok" "$fake"; do
  [[ -x "$f" ]] || { echo "missing $f: build the targets trevok and trevok-fake-server" >&2; exit 1; }
done

# The demo product with its reference data, and 10,000 requirements and tasks in its
# categories, statuses and sprints.
seed="$out/reqlist-seed.json"
jq '
  .products[0] as $p
  | ($p.categories | map(select(.entity_type == "requirement" or .entity_type == "task"))) as $cats
  | ($p.statuses | map(select(.entity_type == "requirement"))) as $sts
  | .products[0].requirements = [range(1; 10001) as $i
      | $cats[$i % ($cats | length)] as $c
      | {
          kind: $c.entity_type,
          category_id: $c.id,
          title: "Item \($i): keep the ledger balanced when statements arrive out of order",
          description: "Statement lines are matched against open entries; an unmatched line stays visible until a bookkeeper resolves it. Case \($i).",
          definition_of_done: "- matching covered by tests\n- no unbalanced entry stored",
          status_id: $sts[$i % ($sts | length)].id,
          sprint_id: (if $i % 3 == 0 then $p.sprints[$i % ($p.sprints | length)].id else "" end),
          priority: ($i % 5),
          estimation: (if $i % 4 == 0 then "3" else "" end),
          is_active: ($i % 2 == 0),
          is_coarse: ($i % 7 == 0)
        }]
  | .products[0].comments = [] | .products[0].defects = [] | .products[0].test_cases = []
' tests/data/seed/demo.json > "$seed"

log="$out/reqlist-server.out"
start_fake_server "$fake" "$seed" "$log"

token=$(jq -r '.users[0].token' "$seed")
product=$(jq -r '.products[0].id' "$seed")
export TREVOK_SERVER="$url" TREVOK_TOKEN="$token" TREVOK_PRODUCT="$product"
export TREVOK_CONFIG_DIR="$out/reqlist-config" TREVOK_NO_UPDATE_CHECK=1
unset TREVOK_OUTPUT TREVOK_ALLOW_HTTP

# The request sequence of `req list` (the command tests assert it): the list, then the
# statuses, categories and sprints its summaries need. curl fetches exactly these answers,
# in this order, over one connection.
base="$url/api/v1/products/$product"
paths=(
  "requirements"
  "statuses?entity_type=requirement" "statuses?entity_type=defect"
  "categories?entity_type=requirement" "categories?entity_type=task" "categories?entity_type=constraint"
  "sprints"
)
conf="$out/reqlist.curl"
{
  echo "silent"
  echo "fail"
  echo "header = \"Authorization: Bearer $token\""
  for p in "${paths[@]}"; do
    echo "url = \"$base/$p\""
    echo "output = \"/dev/null\""
  done
} > "$conf"

# One untimed run to show the list is complete.
"$trevok" req list -o json > "$out/reqlist.json"
echo "items listed: $(jq length "$out/reqlist.json")"

# The machine's speed drifts over seconds, so the three commands take turns: several short
# hyperfine rounds, and the medians are taken over the runs of all rounds together.
rounds=6
extra=()
if [[ -n "$baseline" ]]; then
  extra=(-n "baseline req list -o json" "$baseline req list -o json" -n "baseline req list" "$baseline req list")
fi
rm -f "$out"/reqlist-*.json.hf
for r in $(seq "$rounds"); do
  hyperfine -N --warmup 2 --runs 6 --export-json "$out/reqlist-$r.json.hf" \
    -n "curl (same ${#paths[@]} answers)" "curl -K $conf" \
    -n "trevok req list -o json" "$trevok req list -o json" \
    -n "trevok req list" "$trevok req list" "${extra[@]}" > /dev/null
done

jq -rs '
  def median: sort | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end;
  [.[].results] | transpose
  | map({command: .[0].command, times: (map(.times) | add), cpu: (map(.user + .system) | add / length)})
  | (.[0].times | median) as $curl
  | "medians over \(.[0].times | length) runs each (ratio to curl):",
    (.[] | "  \(.command): \(.times | median * 1000 | floor) ms (\((.times | median) / $curl * 100 | floor / 100)x), CPU \(.cpu * 1000 | floor) ms")
' "$out"/reqlist-*.json.hf
