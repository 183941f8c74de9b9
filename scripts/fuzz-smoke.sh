#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly on its seed corpus.
set -euo pipefail
seconds=${FUZZ_SECONDS:-30}
if [[ ! -f fuzz/CMakeLists.txt ]]; then
  echo "no fuzz targets"
  exit 0
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVOK_FUZZ=ON -DTREVOK_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_targets
for t in build-fuzz/fuzz/fuzz_*; do
  [[ -x "$t" && -f "$t" ]] || continue
  name=$(basename "$t")
  corpus=fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  args=("$work")
  [[ -d "$corpus" ]] && args+=("$corpus")
  echo "fuzzing $name for ${seconds}s"
  "$t" -max_total_time="$seconds" -print_final_stats=1 "${args[@]}" 2>&1 | tail -n 4
  rm -rf "$work"
done
