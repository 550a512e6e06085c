#!/usr/bin/env bash
# What a dry run costs against `du -sk` of the same folders, at 200,000 and 1,000,000 files:
# time, peak memory, and the run record's size per file. The dry run measures every file
# like du, and also records each one (its identity, for the apply to check) and writes a plan.
# Both are held to the same cores (TOVRA_BENCH_CORES, taskset's list, 4 cores by default) and
# run in turns, several rounds (TOVRA_BENCH_ROUNDS), so the load of a shared machine falls on
# both alike; the medians, their spread and the ratio come from one run of this script.
# Usage: bench/dry-run-cost.sh [file counts...]   (default: 200000 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_ENGINE:-build/release/bin/tovra-engine}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
command -v taskset >/dev/null || { echo "taskset is not installed"; exit 1; }
counts=("$@")
((${#counts[@]})) || counts=(200000 1000000)
on="taskset -c ${TOVRA_BENCH_CORES:-0-3}"
rounds=${TOVRA_BENCH_ROUNDS:-5}

peak() {  # peak resident memory of a command, in KiB
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

for n in "${counts[@]}"; do
    work=$(mktemp -d)
    home=$work/home
    echo "== $n files under $home/.cache (empty files, 100 a folder)"
    python3 - "$home" "$n" <<'PY'
import os, sys
home, n = sys.argv[1], int(sys.argv[2])
made = 0
app = 0
while made < n:
    for sub in range(10):
        folder = f"{home}/.cache/app{app}/d{sub // 5}/s{sub}"
        os.makedirs(folder, exist_ok=True)
        for i in range(100):
            open(os.path.join(folder, f"cache-entry-{i:03d}.bin"), "wb").close()
        made += 100
        if made >= n:
            break
    app += 1
PY
    export HOME=$home XDG_STATE_HOME=$work/state TOVRA_ENGINE_VERSION=0.1.0 TOVRA_LOG_DIR=$work/logs
    sync
    python3 bench/cpu-runs.py 1 "du -sk=$on du -sk $home/.cache" \
        "clean --dry-run=$on $bin clean --events --dry-run --plan-out $work/plan.json" >/dev/null
    python3 bench/cpu-runs.py "$rounds" "du -sk=$on du -sk $home/.cache" \
        "clean --dry-run=$on $bin clean --events --dry-run --plan-out $work/plan.json" |
        tee "$work/runs.txt" | grep -v '^round'
    python3 - "$work/runs.txt" <<'PY'
import re, sys
med = {}
for line in open(sys.argv[1]):
    m = re.match(r"(.+): median wall ([0-9.]+) ms", line)
    if m:
        med[m.group(1)] = float(m.group(2))
print(f"clean --dry-run / du -sk: wall {med['clean --dry-run'] / med['du -sk']:.2f}x")
PY
    echo "peak memory: tovra $(( $(peak "$bin" clean --events --dry-run --plan-out "$work/plan.json") / 1024 )) MiB," \
         "du $(( $(peak du -sk "$home/.cache") / 1024 )) MiB"
    rec=$(ls -t "$work"/state/tovra/runs/*/clean.rec | head -1)
    bytes=$(stat -c %s "$rec")
    echo "record: $bytes bytes, $(python3 -c "print(round($bytes / $n, 1))") bytes a file;" \
         "runs kept: $(ls "$work/state/tovra/runs" | wc -l)"
    rm -rf "$work"
done
