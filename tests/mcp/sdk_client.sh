#!/bin/sh
# Checks that the official TypeScript MCP client accepts `trevok mcp`. Optional: skipped
# (exit 0 with a note) unless node and @modelcontextprotocol/sdk are at hand. Nothing here
# installs anything; to try it:
#   mkdir /tmp/mcpsdk && cd /tmp/mcpsdk && npm init -y && npm install @modelcontextprotocol/sdk
#   TREVOK_MCP_SDK_DIR=/tmp/mcpsdk tests/mcp/sdk_client.sh build/trevok [--read-only]
# Settings (TREVOK_SERVER, TREVOK_TOKEN, TREVOK_PRODUCT) come from the environment; without
# them the tool call answers with the no-server error result, which the client accepts too.
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
sdk=${TREVOK_MCP_SDK_DIR:-}
if ! command -v node >/dev/null 2>&1 || [ -z "$sdk" ] || [ ! -d "$sdk/node_modules/@modelcontextprotocol/sdk" ]; then
  echo "skipped: node or @modelcontextprotocol/sdk (TREVOK_MCP_SDK_DIR) not available"
  exit 0
fi
# ES modules resolve packages from the script's own directory, so the script runs from there.
script="$sdk/trevok_sdk_client.mjs"
cp "$(dirname "$0")/sdk_client.mjs" "$script"
exec node "$script" "$bin" "$@"
