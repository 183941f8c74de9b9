#!/usr/bin/env bash
# `trevok whoami` against the local fake server, and in the same hyperfine run curl making
# the same two requests (the user, then the product) over one connection.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=${1:-build}
out=bench/out
mkdir -p "$out"
seed=tests/data/seed/demo.json
token=$(jq -r '.users[0].token' "$seed")
product=$(jq -r '.products[0].id' "$seed")

start_fake_server "$build/trevok-fake-server" "$seed" "$out/whoami-server.out"

export TREVOK_CONFIG_DIR="$out/whoami-config" TREVOK_NO_UPDATE_CHECK=1
export TREVOK_SERVER="$url" TREVOK_TOKEN="$token" TREVOK_PRODUCT="$product"
curl -sf -H "Authorization: Bearer $token" "$url/api/v1/user/me" "$url/api/v1/products/$product" -o /dev/null -o /dev/null || { echo "curl cannot reach the fake server" >&2; exit 1; }
hyperfine -N --warmup 10 --runs 200 --export-markdown "$out/whoami.md" \
  "$build/trevok whoami" \
  "curl -sf -H 'Authorization: Bearer $token' $url/api/v1/user/me $url/api/v1/products/$product -o /dev/null -o /dev/null"
cat "$out/whoami.md"
