#!/usr/bin/env bash
# How long the plan check before a Trash run takes: GROUPS groups of three copies of SIZE
# bytes each, scanned, every copy but the kept one chosen, then `--verify-plan` timed. The
# check re-reads every chosen copy and every kept copy, so its time follows the bytes.
# The files stay in the page cache between runs (dropping it needs root): this is the cost of
# hashing and checking, not of a cold disk.
# Usage: bench/duplicates-verify.sh [GROUPS] [SIZE]   (default: 2000 1048576)
#        TOVRA_DUPLICATES=build/dev/bin/tovra-duplicates bench/duplicates-verify.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_DUPLICATES:-build/release/bin/tovra-duplicates}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
groups=${1:-2000}
size=${2:-1048576}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== $groups groups x 3 copies of $size bytes under $work/home"
python3 - "$work/home" "$groups" "$size" <<'PY'
import os, sys
home, groups, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for place in ("Pictures", "Downloads", "Backup"):
    os.makedirs(f"{home}/{place}", exist_ok=True)
for g in range(groups):
    data = os.urandom(size)
    for place in ("Pictures", "Downloads", "Backup"):
        with open(f"{home}/{place}/file-{g:05d}.bin", "wb") as f:
            f.write(data)
PY
export HOME=$work/home TOVRA_CACHE_DIR=$work/cache TOVRA_ENGINE_VERSION=bench
unset TOVRA_EVENTS_FD_READY TOVRA_EVENTS_RUN TOVRA_PLAN_MAX_AGE_SEC
"$bin" "$work/home" --min-size 1 --events --plan-out "$work/plan.json" >/dev/null
python3 - "$work/plan.json" <<'PY'
import json, sys
plan = json.load(open(sys.argv[1]))
print(f"plan: {len(plan['remove'])} copies to check, {len(plan['keep'])} kept copies")
PY
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in 1 2 3; do
    start=$(date +%s.%N)
    TOVRA_EVENTS_FD_READY=1 "$bin" --verify-plan "$work/plan.json" --events \
        >"$work/records" 3>"$work/events"
    end=$(date +%s.%N)
    echo "run $run: $(python3 -c "print(f'{$end - $start:.2f}')") s," \
         "$(grep -c '"stage":"verify"' "$work/events") progress events," \
         "$(tr '\0' '\n' <"$work/records" | grep -c '^P$') copies passed"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
