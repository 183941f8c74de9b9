#!/usr/bin/env bash
# Report ingestion benchmark. Generates large deterministic reports (about 200 MB each of
# go test -json events, go test -v text and JUnit XML) and measures, in one run, the parse
# throughput of each format against `jq -c .` and `wc -l` on the same go-json file and
# `xmllint --noout` on the JUnit file, then the peak memory of each parse.
#
#   bench/bench_ingest.sh <build dir>       (configured with -DTREVOK_BENCH=ON)
#
# INGEST_BENCH_MB sets the size of each report (default 200), INGEST_BENCH_RUNS the
# number of timed runs per command (default 5). Peak memory is the maximum resident set
# size of one more run of each command (/usr/bin/time).
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
gen=$build/bench/trevok_gen_reports
parse=$build/bench/trevok_ingest_bench
for b in "$gen" "$parse"; do
  if [[ ! -x $b ]]; then
    echo "missing $b: configure with -DTREVOK_BENCH=ON and build" >&2
    exit 1
  fi
done
for tool in hyperfine jq xmllint wc /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool: run scripts/install-deps.sh --bench" >&2
    exit 1
  fi
done

mb=${INGEST_BENCH_MB:-200}
runs=${INGEST_BENCH_RUNS:-5}
out=bench/out
mkdir -p "$out"
json=$out/ingest-$mb.json
text=$out/ingest-$mb.txt
xml=$out/ingest-$mb.xml
for pair in "go-json:$json" "go-text:$text" "junit:$xml"; do
  format=${pair%%:*}
  file=${pair#*:}
  if [[ ! -s $file || $gen -nt $file ]]; then
    echo "generating $file"
    "$gen" "$format" "$mb" "$file"
  fi
done

results=$out/ingest-hyperfine.json
hyperfine -N --output=null --warmup 1 --runs "$runs" --style basic --export-json "$results" \
  -n go-json "$parse go-json $json" \
  -n go-text "$parse go-text $text" \
  -n junit "$parse junit $xml" \
  -n jq "jq -c . $json" \
  -n "wc -l" "wc -l $json" \
  -n xmllint "xmllint --noout $xml" >/dev/null

# The fastest run of a command (the one least disturbed on a shared machine), and the
# processor time of its runs (user + system, mean).
seconds() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .min' "$results"; }
cpu() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .user + .system' "$results"; }
size() { stat -L -c %s "$1"; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }
peakKB() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

printf '%-10s %10s %10s %10s %10s %10s\n' command seconds "MB/s" "cpu s" "cpu MB/s" "peak MB"
declare -A rate cpurate peak
for pair in "go-json:$json:$parse go-json $json" "go-text:$text:$parse go-text $text" \
            "junit:$xml:$parse junit $xml" "jq:$json:jq -c . $json" "wc -l:$json:wc -l $json" \
            "xmllint:$xml:xmllint --noout $xml"; do
  name=${pair%%:*}
  rest=${pair#*:}
  file=${rest%%:*}
  cmd=${rest#*:}
  s=$(seconds "$name")
  c=$(cpu "$name")
  rate[$name]=$(mbps "$(size "$file")" "$s")
  cpurate[$name]=$(mbps "$(size "$file")" "$c")
  # shellcheck disable=SC2086
  kb=$(peakKB $cmd)
  peak[$name]=$kb
  printf '%-10s %10.3f %10s %10.3f %10s %10s\n' "$name" "$s" "${rate[$name]}" "$c" "${cpurate[$name]}" \
    "$((kb / 1024))"
done

verdict() { awk -v a="$1" -v b="$2" 'BEGIN { print (a >= b) ? "meets" : "MISSES" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "targets (throughput from the fastest run; processor time in brackets):"
target() {
  local label=$1 a=$2 b=$3 want=$4
  local r c
  r=$(ratio "${rate[$a]}" "${rate[$b]}")
  c=$(ratio "${cpurate[$a]}" "${cpurate[$b]}")
  printf '  %-22s %6s (>= %s)  %-7s [%s]\n' "$label" "$r" "$want" "$(verdict "$r" "$want")" "$c"
}
target "go-json / jq" go-json jq 10
target "go-json / wc -l" go-json "wc -l" 0.2
target "go-text / wc -l" go-text "wc -l" 0.2
target "junit / xmllint" junit xmllint 3
for pair in "go-json:$json" "go-text:$text" "junit:$xml"; do
  name=${pair%%:*}
  file=${pair#*:}
  kb=${peak[$name]}
  limit=$(awk -v b="$(size "$file")" 'BEGIN { printf "%.0f", (1.5 * b + 32 * 1048576) / 1024 }')
  printf '  %-22s %6s (<= %s MB)  %s\n' "$name peak memory" "$((kb / 1024)) MB" "$((limit / 1024))" \
    "$(verdict "$limit" "$kb")"
done
