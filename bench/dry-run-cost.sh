#!/usr/bin/env bash
# What a dry run costs against `du -sk` of the same folders, at 200,000 and 1,000,000 files:
# time, peak memory, and the run record's size per file. The dry run measures every file
# like du, and also records each one (its identity, for the apply to check) and writes a plan.
# Usage: bench/dry-run-cost.sh [file counts...]   (default: 200000 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_ENGINE:-build/release/bin/tovra-engine}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed"; exit 1; }
counts=("$@")
((${#counts[@]})) || counts=(200000 1000000)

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
    hyperfine --warmup 1 --runs 3 -N --export-json "$work/times.json" \
        "$bin clean --events --dry-run --plan-out $work/plan.json" \
        "du -sk $home/.cache" | grep -E 'Time|±|faster|clean|du' || true
    python3 - "$work/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(f"time: tovra {r[0]['mean']:.2f} s, du {r[1]['mean']:.2f} s, ratio {r[0]['mean'] / r[1]['mean']:.2f}")
PY
    echo "peak memory: tovra $(( $(peak "$bin" clean --events --dry-run --plan-out "$work/plan.json") / 1024 )) MiB," \
         "du $(( $(peak du -sk "$home/.cache") / 1024 )) MiB"
    rec=$(ls -t "$work"/state/tovra/runs/*/clean.rec | head -1)
    bytes=$(stat -c %s "$rec")
    echo "record: $bytes bytes, $(python3 -c "print(round($bytes / $n, 1))") bytes a file;" \
         "runs kept: $(ls "$work/state/tovra/runs" | wc -l)"
    rm -rf "$work"
done
