#!/usr/bin/env bash
# `go test -json ./... | trevok utest`: the ~200 MB go-json report of the ingest benchmark
# piped through `trevok utest --env linux` to the fake server, against parsing the same
# file alone (trevok_ingest_bench). The fake server holds an automatic test case for every
# top-level test (as after `trevok test sync`) in an active campaign; a first run records
# the results, the timed runs find them unchanged. Standard output (the copied report and
# the summary) goes to /dev/null.
#
#   bench/bench_utest.sh <build dir>       (configured with -DTREVOK_BENCH=ON)
#
# The upload goes out while the report is read (a run of more than a megabyte from standard
# input), so the fake server receives it meanwhile.
#
# Reports, for the fastest run of each command: wall seconds and MB/s, and the processor
# time of utest alone (user + system, mean; cat and the fake server are not in it), the fake
# server's processor time per run, utest's peak memory and the size of the body it uploads.
# Targets: utest's throughput at least 0.8 of the parse's, its peak memory at most the body
# plus 64 MB. INGEST_BENCH_MB sets the report size (default 200), UTEST_BENCH_RUNS the
# number of rounds (default 5; two timed runs of each command per round).
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
source bench/lib.sh
trevok=$build/trevok
fake=$build/trevok-fake-server
gen=$build/bench/trevok_gen_reports
parse=$build/bench/trevok_ingest_bench
body=$build/bench/trevok_utest_body
for b in "$trevok" "$fake" "$gen" "$parse" "$body"; do
  if [[ ! -x $b ]]; then
    echo "missing $b: configure with -DTREVOK_BENCH=ON and build" >&2
    exit 1
  fi
done
for tool in hyperfine jq /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool: run scripts/install-deps.sh --bench" >&2
    exit 1
  fi
done

mb=${INGEST_BENCH_MB:-200}
runs=${UTEST_BENCH_RUNS:-5}
out=bench/out
mkdir -p "$out"
report=$out/ingest-$mb.json
seed=$out/utest-seed-$mb.json
if [[ ! -s $report || $gen -nt $report ]]; then
  echo "generating $report"
  "$gen" go-json "$mb" "$report"
fi
if [[ ! -s $seed || $gen -nt $seed ]]; then
  echo "generating $seed"
  "$gen" seed "$mb" "$seed"
fi

log=$out/utest-server.out
start_fake_server "$fake" "$seed" "$log"

export TREVOK_CONFIG_DIR=$out/utest-config TREVOK_NO_UPDATE_CHECK=1 TREVOK_SERVER=$url TREVOK_TOKEN=bench-token \
  TREVOK_PRODUCT=bench
unset TREVOK_OUTPUT TREVOK_ALLOW_HTTP
# Revision and branch are given, so that the body is the same in every run (and no git runs).
revision=0123456789abcdef0123456789abcdef01234567
utest=("$trevok" utest --env linux --revision "$revision" --branch main)
printf -v utest_cmd '%q ' "${utest[@]}"

# The first run records every result; the timed runs then change nothing on the server.
"${utest[@]}" < "$report" > "$out/utest-first.out"
tail -n 3 "$out/utest-first.out" | sed 's/^/  first run: /'

# The machine's speed drifts over seconds, so the two commands take turns: $runs short
# hyperfine rounds of both, the fastest and the median run taken over all rounds together.
rm -f "$out"/utest-hyperfine-*.json
for r in $(seq "$runs"); do
  hyperfine --warmup 1 --runs 2 --style basic --export-json "$out/utest-hyperfine-$r.json" \
    -n parse "$parse go-json $report" \
    -n utest "cat $report | $utest_cmd > /dev/null" >/dev/null
done
results=$out/utest-hyperfine.json
jq -s '[.[].results] | transpose | map({command: .[0].command, times: (map(.times) | add)})' \
  "$out"/utest-hyperfine-*.json > "$results"

seconds() { jq -r --arg n "$1" '.[] | select(.command == $n) | .times | min' "$results"; }
median() {
  jq -r --arg n "$1" '.[] | select(.command == $n) | .times | sort
    | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end' "$results"
}
size() { stat -L -c %s "$1"; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { print (a >= b) ? "meets" : "MISSES" }'; }
ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
hz=$(getconf CLK_TCK)

# Processor time and peak memory of each process alone, over $runs more runs.
cpu_parse=0 cpu_utest=0 cpu_server=0 peak_parse=0 peak_utest=0
for _ in $(seq "$runs"); do
  read -r u s m < <(/usr/bin/time -f '%U %S %M' "$parse" go-json "$report" 2>&1 >/dev/null | tail -n 1)
  cpu_parse=$(awk -v a="$cpu_parse" -v u="$u" -v s="$s" 'BEGIN { print a + u + s }')
  ((m > peak_parse)) && peak_parse=$m
  before=$(ticks)
  read -r u s m < <(cat "$report" | /usr/bin/time -f '%U %S %M' "${utest[@]}" 2>&1 >/dev/null | tail -n 1)
  after=$(ticks)
  cpu_utest=$(awk -v a="$cpu_utest" -v u="$u" -v s="$s" 'BEGIN { print a + u + s }')
  cpu_server=$(awk -v a="$cpu_server" -v t="$((after - before))" -v hz="$hz" 'BEGIN { print a + t / hz }')
  ((m > peak_utest)) && peak_utest=$m
done
mean() { awk -v a="$1" -v n="$runs" 'BEGIN { printf "%.3f", a / n }'; }
cpu_parse=$(mean "$cpu_parse")
cpu_utest=$(mean "$cpu_utest")
cpu_server=$(mean "$cpu_server")
bytes=$(size "$report")
body_bytes=$("$body" "$report" linux "$revision" main)

printf '%-8s %10s %10s %10s %10s %10s\n' command seconds "MB/s" "cpu s" "cpu MB/s" "peak MB"
for pair in "parse:$cpu_parse:$peak_parse" "utest:$cpu_utest:$peak_utest"; do
  IFS=: read -r name cpu kb <<<"$pair"
  s=$(seconds "$name")
  printf '%-8s %10.3f %10s %10.3f %10s %10s\n' "$name" "$s" "$(mbps "$bytes" "$s")" "$cpu" \
    "$(mbps "$bytes" "$cpu")" "$((kb / 1024))"
done
echo "fake server: $cpu_server s of processor time per utest run; upload body $((body_bytes / 1048576)) MB" \
  "($body_bytes bytes)"

echo
printf -v med "parse %.3f s, utest %.3f s" "$(median parse)" "$(median utest)"
echo "medians over $((2 * runs)) runs each: $med" \
  "(utest / parse $(ratio "$(median parse)" "$(median utest)"))"
echo "targets (throughput from the fastest run; processor time in brackets):"
r=$(ratio "$(seconds parse)" "$(seconds utest)")
c=$(ratio "$cpu_parse" "$cpu_utest")
printf '  %-24s %6s (>= 0.8)  %-7s [%s]\n' "utest / parse" "$r" "$(verdict "$r" 0.8)" "$c"
limit_kb=$(((body_bytes + 64 * 1048576) / 1024))
printf '  %-24s %6s (<= %s MB)  %s\n' "utest peak memory" "$((peak_utest / 1024)) MB" "$((limit_kb / 1024))" \
  "$(verdict "$limit_kb" "$peak_utest")"
