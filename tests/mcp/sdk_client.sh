#!/usr/bin/env bash
# Runs tests/mcp/sdk_client.mjs, the official TypeScript MCP client, against `trevok mcp`
# and the fake server holding the demo product.
#   tests/mcp/sdk_client.sh <trevok> <trevok-fake-server> [sdk dir]
# The SDK is installed by scripts/install-deps.sh into .deps/mcp-sdk. Without it (or without
# node) the test is skipped with exit code 77, except in CI (CI set), where that is a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(realpath "$1")
fake=$(realpath "$2")
sdk=${3:-${TREVOK_MCP_SDK_DIR:-$root/.deps/mcp-sdk}}

if ! command -v node >/dev/null 2>&1 || [[ ! -f "$sdk/node_modules/@modelcontextprotocol/sdk/package.json" ]]; then
  echo "node or the MCP SDK ($sdk) is missing: run scripts/install-deps.sh" >&2
  if [[ -n "${CI:-}" ]]; then exit 1; fi
  exit 77
fi

tmp=$(mktemp -d)
# ES modules resolve packages from the script's own directory, so the script runs from the
# SDK's directory, under a name of its own for runs side by side.
script="$sdk/trevok_sdk_client_$$.mjs"
fake_pid=""
cleanup() {
  if [[ -n "$fake_pid" ]]; then
    kill "$fake_pid" 2>/dev/null || true
    wait "$fake_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp" "$script"
}
trap cleanup EXIT

: > "$tmp/requests.log"
"$fake" --seed "$root/tests/data/seed/demo.json" --now 2026-02-01T00:00:00Z --log "$tmp/requests.log" \
  > "$tmp/fake.out" 2> "$tmp/fake.err" &
fake_pid=$!
url=""
for _ in $(seq 100); do
  url=$(sed -n 's/^listening on //p' "$tmp/fake.out")
  [[ -n "$url" ]] && break
  sleep 0.05
done
if [[ -z "$url" ]]; then
  echo "the fake server did not start:" >&2
  cat "$tmp/fake.err" >&2
  exit 1
fi

cp "$here/sdk_client.mjs" "$script"
env -i PATH="$PATH" HOME="$tmp" \
  TREVOK_SERVER="$url" TREVOK_PRODUCT=b67edcf7-9e80-5767-a521-8719939b0891 TREVOK_TOKEN=demo-token-ann \
  TREVOK_CONFIG_DIR="$tmp/config" TREVOK_NO_UPDATE_CHECK=1 FAKE_LOG="$tmp/requests.log" \
  node "$script" "$bin"
