#!/usr/bin/env bash
# Start-up cost of the client: `trevok version` and `trevok help` against a trivial C++
# binary that prints one line and against `gh --version`, in one hyperfine run. Takes the
# build directory and, optionally, another trevok binary (an earlier build) measured in the
# same run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
baseline=${2:-}
out=bench/out
mkdir -p "$out"
cat > "$out/trivial.cpp" <<'CPP'
#include <cstdio>
int main() { std::puts("trivial v1.0.0"); return 0; }
CPP
g++ -O2 -o "$out/trivial" "$out/trivial.cpp"
cmds=("$out/trivial" "$build/trevok version" "$build/trevok help")
if [[ -n "$baseline" ]]; then cmds+=("$baseline version"); fi
echo "shared libraries at start of $build/trevok:"
ldd "$build/trevok" | sed 's/ (0x.*//'
if command -v gh >/dev/null; then cmds+=("gh --version"); fi
# No configuration may reach the measured runs.
export TREVOK_CONFIG_DIR="$out/startup-config" TREVOK_NO_UPDATE_CHECK=1
unset TREVOK_SERVER TREVOK_TOKEN TREVOK_PRODUCT TREVOK_OUTPUT
hyperfine -N --warmup 20 --runs 300 --export-markdown "$out/startup.md" --export-json "$out/startup.json" \
  "${cmds[@]}" > /dev/null
cat "$out/startup.md"
# The target is on the fastest runs: the machine's load only ever adds time.
jq -r '
  .results[0] as $t
  | "fastest and median runs (ratio to the trivial binary):",
    (.results[] | "  \(.command): min \(.min * 1e5 | floor / 100) ms (\(.min / $t.min * 100 | floor / 100)x),"
      + " median \(.median * 1e5 | floor / 100) ms (\(.median / $t.median * 100 | floor / 100)x)")
' "$out/startup.json"
