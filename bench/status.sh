#!/usr/bin/env bash
# tovra-status against top and ps: one --json snapshot and a fast collection with 2,000 extra
# sleeping processes, then the CPU time of a 60-second --watch against `top -b -d 1`.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_STATUS:-build/release/bin/tovra-status}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
for peer in hyperfine top ps; do
    command -v "$peer" >/dev/null || { echo "$peer is not installed"; exit 1; }
done

echo "== one snapshot"
hyperfine --warmup 1 --runs 10 -N "$bin --json" "top -b -n1" "ps -eo pid,ppid,stat,pcpu,pmem,rss,comm"

echo "== with 2,000 extra sleeping processes"
pids=()
for _ in $(seq 2000); do sleep 600 & pids+=($!); done
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
hyperfine --warmup 1 --runs 10 -N "$bin --json" "top -b -n1" "ps -eo pid,ppid,stat,pcpu,pmem,rss,comm"
kill "${pids[@]}" 2>/dev/null || true
trap - EXIT

echo "== CPU seconds over 60 s of sampling every second, side by side"
# Both run at the same time, so that they see the same process table and the same load.
/usr/bin/time -f "%U %S" -o /tmp/tovra-status-bench.time timeout 60 "$bin" --watch --interval 1s \
    >/dev/null 2>&1 &
status_job=$!
/usr/bin/time -f "%U %S" -o /tmp/tovra-status-bench-top.time timeout 60 top -b -d 1 \
    >/dev/null 2>&1 &
top_job=$!
wait "$status_job" "$top_job" || true
seconds() { tail -n 1 "$1" | awk '{printf "%.2f s CPU\n", $1 + $2}'; }
echo "tovra-status --watch --interval 1s: $(seconds /tmp/tovra-status-bench.time)"
echo "top -b -d 1:                         $(seconds /tmp/tovra-status-bench-top.time)"
