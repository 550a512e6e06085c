#!/usr/bin/env bash
# `tovra clean --dry-run` over a fake home holding 200,000 cache files (200 programs, 10 folders
# each, 100 files per folder, plus pip and thumbnails), against `du -sk` of the same folders.
# The dry run also records every file it found and writes the plan; du only adds up sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_ENGINE:-build/release/bin/tovra-engine}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
command -v taskset >/dev/null || { echo "taskset is not installed"; exit 1; }
# Both held to the same cores and run in turns, so the load of a shared machine falls on both.
on="taskset -c ${TOVRA_BENCH_CORES:-0-3}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
echo "== making 200,000 files under $home/.cache"
python3 - "$home" <<'PY'
import os, sys
home = sys.argv[1]
def fill(folder, n, size):
    os.makedirs(folder, exist_ok=True)
    data = b"x" * size
    for i in range(n):
        with open(os.path.join(folder, "f%d" % i), "wb") as f:
            f.write(data)
for app in range(198):
    for sub in range(10):
        fill(f"{home}/.cache/app{app}/d{sub}", 100, 100 + (app * 37 + sub) % 3000)
for sub in range(10):
    fill(f"{home}/.cache/pip/http/{sub}", 100, 2048)
    fill(f"{home}/.cache/thumbnails/large{sub}", 100, 4096)
PY
find "$home" -type f | wc -l

export HOME=$home XDG_STATE_HOME=$work/state TOVRA_ENGINE_VERSION=0.1.0
sync
python3 bench/cpu-runs.py 1 "du -sk=$on du -sk $home/.cache" \
    "clean --dry-run=$on $bin clean --events --dry-run --plan-out $work/plan.json" >/dev/null
python3 bench/cpu-runs.py "${TOVRA_BENCH_ROUNDS:-5}" "du -sk=$on du -sk $home/.cache" \
    "clean --dry-run=$on $bin clean --events --dry-run --plan-out $work/plan.json" |
    grep -v '^round'

echo "== totals"
"$bin" clean --events --dry-run --plan-out "$work/plan.json" |
    python3 -c 'import json,sys; print("tovra:", [json.loads(l) for l in sys.stdin][-1]["bytes"] // 1024, "KiB")'
echo "du:   $(du -sk "$home/.cache" | cut -f1) KiB (also counts the folders clean keeps)"
echo "record: $(du -k "$work"/state/tovra/runs/*/clean.rec | tail -1 | cut -f1) KiB"
