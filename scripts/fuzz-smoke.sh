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
# The targets run side by side, as many at a time as there are cores.
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
names=()
for t in build-fuzz/fuzz/fuzz_*; do
  [[ -x "$t" && -f "$t" ]] || continue
  name=$(basename "$t")
  corpus=fuzz/corpus/${name#fuzz_}
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  (
    work=$(mktemp -d)
    args=("$work")
    [[ -d "$corpus" ]] && args+=("$corpus")
    status=0
    "$t" -max_total_time="$seconds" -print_final_stats=1 "${args[@]}" >"$logs/$name" 2>&1 || status=$?
    rm -rf "$work"
    exit $status
  ) &
  pids+=($!)
  names+=("$name")
done
status=0
for i in "${!pids[@]}"; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  echo "fuzzed ${names[$i]} for ${seconds}s"
  if [[ $rc -ne 0 ]]; then
    cat "$logs/${names[$i]}"
    status=$rc
  else
    tail -n 4 "$logs/${names[$i]}"
  fi
done
exit $status
