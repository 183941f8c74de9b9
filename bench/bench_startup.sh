#!/usr/bin/env bash
# Start-up cost of the client: `trevok version` and `trevok help` against a trivial C++
# binary that prints one line and against `gh --version`, in one hyperfine run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=bench/out
mkdir -p "$out"
cat > "$out/trivial.cpp" <<'CPP'
#include <cstdio>
int main() { std::puts("trivial v1.0.0"); return 0; }
CPP
g++ -O2 -o "$out/trivial" "$out/trivial.cpp"
cmds=("$out/trivial" "$build/trevok version" "$build/trevok help")
if command -v gh >/dev/null; then cmds+=("gh --version"); fi
# No configuration may reach the measured runs.
export TREVOK_CONFIG_DIR="$out/startup-config" TREVOK_NO_UPDATE_CHECK=1
unset TREVOK_SERVER TREVOK_TOKEN TREVOK_PRODUCT TREVOK_OUTPUT
hyperfine -N --warmup 20 --runs 300 --export-markdown "$out/startup.md" "${cmds[@]}"
cat "$out/startup.md"
