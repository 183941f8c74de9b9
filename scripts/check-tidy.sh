#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over every source file of src/ in parallel and fails on
# any finding, printing the count per check. Argument: a build directory configured for
# clang++ (scripts/check-clang.sh makes one); its compile_commands.json names the files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-clang}
if [[ ! -f "$build/compile_commands.json" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-14 \
    -DTREVOK_PCH=OFF -DTREVOK_TESTS=OFF >/dev/null
fi
run_tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Only src/: tests and the generated build information are left out.
"$run_tidy" -clang-tidy-binary "$tidy" -p "$build" -j "$(nproc)" -quiet "$PWD/src/" >"$log" 2>&1 || true
# A finding is reported once per translation unit that includes its header: count each
# once. The analyzer can end a path in a third-party header; only src/ is ours to mend.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "^$PWD/src/.*: (warning|error): .* \[[a-zA-Z0-9.,-]+\]\$" |
  sort -u || true)
if [[ -z "$findings" ]]; then
  if grep -q 'error:' "$log"; then
    cat "$log" >&2
    exit 1
  fi
  echo "clang-tidy: no findings"
  exit 0
fi
printf '%s\n' "$findings"
echo
echo "clang-tidy findings per check:"
printf '%s\n' "$findings" | sed -E 's/.*\[([^]]+)\]$/\1/' | sort | uniq -c | sort -rn
exit 1
