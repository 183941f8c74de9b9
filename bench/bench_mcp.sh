#!/usr/bin/env bash
# The agent tool server, in one hyperfine run each:
# 1. start-up: `trevok mcp` started, initialised and its tools listed (the whole process,
#    input from a file that then ends), against the same round trip of the smallest server
#    the official TypeScript MCP SDK makes (bench/mcp_sdk_server.mjs, one tool). Target:
#    trevok at least 10x faster.
# 2. one call: `trevok mcp` answering get_requirement FR-1 against the fake server, against
#    `trevok req show FR-1 -o json` of the same item. Target: within 1.2x.
# Both sides of a comparison run through the same shell, whose start hyperfine subtracts.
# Needs the SDK in .deps/mcp-sdk (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=${1:-build}
out=bench/out
mkdir -p "$out"
trevok=$(realpath "$build/trevok")
fake="$build/trevok-fake-server"
sdk=.deps/mcp-sdk
for f in "$trevok" "$fake"; do
  [[ -x "$f" ]] || { echo "missing $f: build the targets trevok and trevok-fake-server" >&2; exit 1; }
done
[[ -f "$sdk/node_modules/@modelcontextprotocol/sdk/package.json" ]] ||
  { echo "missing the MCP SDK in $sdk: run scripts/install-deps.sh" >&2; exit 1; }
# ES modules resolve packages from the script's directory: the server runs from the SDK's.
cp bench/mcp_sdk_server.mjs "$sdk/bench_sdk_server.mjs"
sdk_server=$(realpath "$sdk/bench_sdk_server.mjs")

seed=tests/data/seed/demo.json
token=$(jq -r '.users[0].token' "$seed")
product=$(jq -r '.products[0].id' "$seed")
start_fake_server "$fake" "$seed" "$out/mcp-server.out"
export TREVOK_CONFIG_DIR="$out/mcp-config" TREVOK_NO_UPDATE_CHECK=1
export TREVOK_SERVER="$url" TREVOK_TOKEN="$token" TREVOK_PRODUCT="$product"
unset TREVOK_OUTPUT

init='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
initialized='{"jsonrpc":"2.0","method":"notifications/initialized"}'
printf '%s\n' "$init" "$initialized" '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' > "$out/mcp-list.jsonl"
printf '%s\n' "$init" "$initialized" \
  '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_requirement","arguments":{"ref":"FR-1"}}}' \
  > "$out/mcp-call.jsonl"

# Untimed: each side answers what it is measured for.
answers() { "$@" | jq -r 'select(.id == 1) | .result | if has("tools") then .tools | length else .structuredContent.identifier end'; }
echo "trevok tools listed: $(answers "$trevok" mcp < "$out/mcp-list.jsonl")"
echo "SDK server tools listed: $(answers node "$sdk_server" < "$out/mcp-list.jsonl")"
echo "get_requirement answered: $(answers "$trevok" mcp < "$out/mcp-call.jsonl")"
[[ $("$trevok" req show FR-1 -o json | jq -r .identifier) == FR-1 ]]

ratio() {
  jq -r '.results as $r | ($r[0].median) as $a | ($r[1].median) as $b
    | "  \($r[0].command): \($a * 1000 * 10 | floor / 10) ms median",
      "  \($r[1].command): \($b * 1000 * 10 | floor / 10) ms median",
      "  ratio: \($b / $a * 100 | floor / 100)"' "$1"
}

hyperfine --warmup 3 --runs 30 --export-json "$out/mcp-startup.json" \
  -n "trevok mcp: initialize + tools/list" "$trevok mcp < $out/mcp-list.jsonl > /dev/null" \
  -n "TypeScript SDK server: initialize + tools/list" "node $sdk_server < $out/mcp-list.jsonl > /dev/null" > /dev/null
echo "start-up round trip (target: the SDK server at least 10x slower):"
ratio "$out/mcp-startup.json"

hyperfine --warmup 5 --runs 100 --export-json "$out/mcp-call.json" \
  -n "trevok req show FR-1 -o json" "$trevok req show FR-1 -o json > /dev/null" \
  -n "trevok mcp: get_requirement FR-1" "$trevok mcp < $out/mcp-call.jsonl > /dev/null" > /dev/null
echo "one call (target: ratio at most 1.2):"
ratio "$out/mcp-call.json"
