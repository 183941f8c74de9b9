#!/usr/bin/env bash
# Runs every benchmark script bench/bench_*.sh with the build directory as argument.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
mkdir -p bench/out
for b in bench/bench_*.sh; do
  echo "== $b"
  bash "$b" "$build"
done
