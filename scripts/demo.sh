#!/usr/bin/env bash
# The demo: the client's main job against the bundled fake server with a seeded demo
# product. Takes the build directory as its argument.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
trevok="$build/trevok"
fake="$build/trevok-fake-server"
seed=tests/data/seed/demo.json

work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Nothing of the user's own configuration takes part.
export TREVOK_CONFIG_DIR="$work/config" TREVOK_NO_UPDATE_CHECK=1
unset TREVOK_SERVER TREVOK_TOKEN TREVOK_PRODUCT TREVOK_OUTPUT TREVOK_ALLOW_HTTP

step() { printf '\n\033[1m$ trevok %s\033[0m\n' "$*"; }

step version
"$trevok" version
step help
"$trevok" help

if [[ ! -x "$fake" || ! -f "$seed" ]]; then
  exit 0
fi

"$fake" --seed "$seed" --port 0 > "$work/server.out" &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/server.out" 2>/dev/null && break
  sleep 0.05
done
url=$(sed -n 's/^listening on //p' "$work/server.out")
[[ -n "$url" ]] || { echo "the fake server did not start" >&2; exit 1; }
token=$(jq -r '.users[0].token' "$seed")
product=$(jq -r '.products[0].id' "$seed")
export TREVOK_SERVER="$url"

step login "  (token piped on stdin)"
printf '%s\n' "$token" | "$trevok" login
step whoami
"$trevok" --product "$product" whoami
step version
"$trevok" version
step api /products
"$trevok" api /products

# The backlog of the demo product.
export TREVOK_PRODUCT="$product"
step req list --open
"$trevok" req list --open
step req show FR-3
"$trevok" req show FR-3
step defect list
"$trevok" defect list
body="Balances are checked now; CSV import can start next sprint."
step comment add FR-3 --body "\"$body\""
"$trevok" comment add FR-3 --body "$body"

# The product briefing, its structure and the running testing campaign.
step context
"$trevok" context
step component list
"$trevok" component list
step campaign status
"$trevok" campaign status
# CI records a run: a real `go test -json` report piped into utest (--quiet: the report is
# not echoed here) lands in the active campaign, with defects for the new failures.
report=tests/data/ingest/go119-json.out
step "utest --env linux --quiet < $report"
"$trevok" utest --env linux --quiet < "$report"
step campaign status
"$trevok" campaign status
# Documents: the binding texts beside the requirements, and the export a repository commits.
step doc list
"$trevok" doc list
step doc show DOC-4
"$trevok" doc show DOC-4
step export --documents "$work/spec/docs" --file "$work/spec/SPEC.md"
mkdir -p "$work/spec"
"$trevok" export --documents "$work/spec/docs" --file "$work/spec/SPEC.md"
ls "$work/spec/docs"
