#!/usr/bin/env bash
# `trevok test list` of 10,000 test cases and `trevok context` of a product with 10,000
# open items, each against curl fetching the same answers with the same request sequence
# over one connection, in one hyperfine run per round. Prints the medians and the ratios
# to curl. Takes the build directory as its argument.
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

# The demo product with 10,000 test cases spread over its structure, and 10,000 open
# requirements and tasks (none of its statuses closed), a tenth of them active.
seed="$out/structure-seed.json"
jq '
  .products[0] as $p
  | ($p.categories | map(select(.entity_type == "requirement" or .entity_type == "task"))) as $cats
  | ($p.statuses | map(select(.entity_type == "requirement" and (.is_closed | not)))) as $open
  | .products[0].test_cases = [range(1; 10001) as $i
      | $p.capabilities[$i % ($p.capabilities | length)] as $cap
      | {
          title: "Case \($i): statement lines out of order stay unmatched until resolved",
          description: "Imports a statement whose lines arrive out of order. Case \($i).",
          execution_mode: (if $i % 3 == 0 then "manual" else "automatic" end),
          test_identifier: (if $i % 3 == 0 then "" else "ledger/import.TestOutOfOrder/case_\($i)" end),
          component_id: $cap.component_id,
          capability_id: $cap.id,
          pyramid_level_id: $p.pyramid_levels[$i % ($p.pyramid_levels | length)].id
        }]
  | .products[0].requirements = [range(1; 10001) as $i
      | $cats[$i % ($cats | length)] as $c
      | {
          kind: $c.entity_type,
          category_id: $c.id,
          title: "Item \($i): keep the ledger balanced when statements arrive out of order",
          status_id: $open[$i % ($open | length)].id,
          priority: ($i % 5),
          is_active: ($i % 10 == 0),
          is_coarse: ($i % 7 == 0)
        }]
  | .products[0].comments = []
' tests/data/seed/demo.json > "$seed"

log="$out/structure-server.out"
start_fake_server "$fake" "$seed" "$log"

token=$(jq -r '.users[0].token' "$seed")
product=$(jq -r '.products[0].id' "$seed")
campaign=$(jq -r '[.products[0].campaigns[] | select(.status == "active")][0].id' "$seed")
export TREVOK_SERVER="$url" TREVOK_TOKEN="$token" TREVOK_PRODUCT="$product"
export TREVOK_CONFIG_DIR="$out/structure-config" TREVOK_NO_UPDATE_CHECK=1
unset TREVOK_OUTPUT TREVOK_ALLOW_HTTP
base="$url/api/v1/products/$product"

# A curl configuration fetching the given paths below the product (or the product itself
# for ""), in order, over one connection.
curlConf() {
  local conf=$1
  shift
  {
    echo "silent"
    echo "fail"
    echo "header = \"Authorization: Bearer $token\""
    for p in "$@"; do
      echo "url = \"$base${p:+/$p}\""
      echo "output = \"/dev/null\""
    done
  } > "$conf"
}

# The request sequences the operation tests assert.
testlist=(test-cases components capabilities pyramid-levels)
context=("" "statuses?entity_type=requirement" components capabilities constraints
  "categories?entity_type=requirement" "categories?entity_type=task" "categories?entity_type=constraint"
  sprints requirements "statuses?entity_type=defect" defects runtime-environments campaigns
  "campaigns/$campaign/progress")
curlConf "$out/testlist.curl" "${testlist[@]}"
curlConf "$out/context.curl" "${context[@]}"

# One untimed run of each to show the results are complete.
echo "test cases listed: $("$trevok" test list -o json | jq length)"
echo "open items in the briefing: $("$trevok" context -o json | jq '.backlog.open_requirements + .backlog.open_tasks')"

# The machine's speed drifts over seconds, so the commands take turns: several short
# hyperfine rounds, and the medians are taken over the runs of all rounds together.
report() {
  jq -rs '
    def median: sort | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end;
    [.[].results] | transpose
    | map({command: .[0].command, times: (map(.times) | add)})
    | (.[0].times | median) as $curl
    | "medians over \(.[0].times | length) runs each (ratio to curl):",
      (.[] | "  \(.command): \(.times | median * 1000 | floor) ms (\((.times | median) / $curl * 100 | floor / 100)x)")
  ' "$@"
}
rounds=6
rm -f "$out"/testlist-*.json.hf "$out"/context-*.json.hf
for r in $(seq "$rounds"); do
  hyperfine -N --warmup 2 --runs 6 --export-json "$out/testlist-$r.json.hf" \
    -n "curl (same ${#testlist[@]} answers)" "curl -K $out/testlist.curl" \
    -n "trevok test list -o json" "$trevok test list -o json" \
    -n "trevok test list" "$trevok test list" > /dev/null
  hyperfine -N --warmup 2 --runs 6 --export-json "$out/context-$r.json.hf" \
    -n "curl (same ${#context[@]} answers)" "curl -K $out/context.curl" \
    -n "trevok context -o json" "$trevok context -o json" \
    -n "trevok context" "$trevok context" > /dev/null
done
report "$out"/testlist-*.json.hf
report "$out"/context-*.json.hf
