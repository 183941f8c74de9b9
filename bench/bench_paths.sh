#!/usr/bin/env bash
# The faster paths the program keeps, each against its plain path, measured by
# trevok_paths_bench (Google Benchmark): for each pair the processor time of both and the
# ratio plain / fast (above 1: the fast path pays). Processor time, because these machines
# are shared: wall time counts the other programs' turns too; its ratio is in brackets.
#
#   bench/bench_paths.sh <build dir>       (configured with -DTREVOK_BENCH=ON)
#
# Each pair runs in a process of its own, so that no pair inherits the memory another left
# behind (the allocator's state, pages already mapped). Each benchmark runs PATHS_BENCH_REPS
# times (default 3), the runs of plain and fast taking turns in a random order, and the
# median is taken. PATHS_BENCH_FILTER picks pairs by regular expression (default all).
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
exe=$build/bench/trevok_paths_bench
if [[ ! -x $exe ]]; then
  echo "missing $exe: configure with -DTREVOK_BENCH=ON and build trevok_paths_bench" >&2
  exit 1
fi
if ! command -v jq >/dev/null; then
  echo "missing jq: run scripts/install-deps.sh" >&2
  exit 1
fi

out=bench/out
mkdir -p "$out"
rm -f "$out"/paths-*.json "$out"/paths-*.log
mapfile -t pairs < <("$exe" --benchmark_list_tests=true --benchmark_filter="${PATHS_BENCH_FILTER:-.}" |
  sed -n 's|/plain$||p')
if [[ ${#pairs[@]} -eq 0 ]]; then
  echo "no pair matches ${PATHS_BENCH_FILTER:-.}" >&2
  exit 1
fi
echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
files=()
for pair in "${pairs[@]}"; do
  files+=("$out/paths-$pair.json")
  if ! "$exe" --benchmark_filter="^$pair/(plain|fast)\$" --benchmark_min_time=0.5 \
    --benchmark_repetitions="${PATHS_BENCH_REPS:-3}" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$out/paths-$pair.json" \
    --benchmark_out_format=json >/dev/null 2>"$out/paths-$pair.log"; then
    cat "$out/paths-$pair.log" >&2
    exit 1
  fi
done

# The huge-page advice of the buffer pair only counts when the kernel takes advice.
thp=/sys/kernel/mm/transparent_hugepage/enabled
[[ -r $thp ]] && echo "transparent huge pages: $(cat "$thp")"
echo
printf '%-18s %13s %13s %8s %8s %11s %11s\n' pair "plain cpu ms" "fast cpu ms" ratio "[wall]" "plain MB/s" "fast MB/s"
jq -r -s '
  def ms: if .time_unit == "ns" then 1e-6 elif .time_unit == "us" then 1e-3
          elif .time_unit == "s" then 1e3 else 1 end;
  def mbps: if .bytes_per_second then .bytes_per_second / 1e6 else "-" end;
  [.[].benchmarks[] | select(.aggregate_name == "median")
   | {name: .run_name, cpu: (.cpu_time * ms), wall: (.real_time * ms), mbps: mbps}] as $runs
  | ($runs | map({key: .name, value: .}) | from_entries) as $by
  | $runs[] | select(.name | endswith("/plain")) | (.name | rtrimstr("/plain")) as $pair
  | select($by[$pair + "/fast"]) | $by[$pair + "/fast"] as $fast
  | [$pair, .cpu, $fast.cpu, .cpu / $fast.cpu, .wall / $fast.wall, .mbps, $fast.mbps] | @tsv' "${files[@]}" |
  while IFS=$'\t' read -r pair plain fast ratio wall pmb fmb; do
    [[ $pmb == - ]] || pmb=$(printf '%.0f' "$pmb")
    [[ $fmb == - ]] || fmb=$(printf '%.0f' "$fmb")
    printf '%-18s %13.3f %13.3f %7.2fx %7.2fx %11s %11s\n' "$pair" "$plain" "$fast" "$ratio" "$wall" "$pmb" "$fmb"
  done
