#!/usr/bin/env bash
# The History store reading 10,000 runs (time and peak memory), then a status watch at 1 s
# through the app's feed for SECONDS_TO_WATCH (default 600): the app's own CPU and resident memory.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_BENCH_BIN:-build/release/bin}
for program in bench-history bench-status-watch; do
    [[ -x "$bin/$program" ]] || { echo "build the release preset first ($bin/$program missing)"; exit 1; }
done
engine=${TOVRA_ENGINE:-build/release/share/tovra/engine}
echo "== reading 10,000 history runs"
"$bin/bench-history" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo "== a status watch at 1 s for ${SECONDS_TO_WATCH:-600} s"
"$bin/bench-status-watch" "$engine" "${SECONDS_TO_WATCH:-600}"
