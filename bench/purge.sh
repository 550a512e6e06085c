#!/usr/bin/env bash
# `tovra purge --dry-run` over 2,000 generated projects (node_modules, target and build
# folders; about 300,000 files) against the pair a person would use instead: `find` of the
# build folders and `du -sk` of what it found. The dry run also records every file with its
# identity and writes the plan. Then `tovra installer --dry-run` on this machine's own home.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_ENGINE:-build/release/bin/tovra-engine}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed"; exit 1; }
realHome=$HOME

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
echo "== making 2,000 projects under $home/dev"
python3 - "$home/dev" <<'PY'
import os, sys
root = sys.argv[1]
def files(folder, n, size=0):
    os.makedirs(folder, exist_ok=True)
    data = b"x" * size
    for i in range(n):
        with open(os.path.join(folder, f"f{i:03d}.js"), "wb") as f:
            f.write(data)
for p in range(2000):
    proj = f"{root}/team{p % 20}/project{p}"
    os.makedirs(f"{proj}/src", exist_ok=True)
    files(f"{proj}/src", 5, 200)
    kind = p % 3
    if kind == 0:
        open(f"{proj}/package.json", "w").write("{}")
        for m in range(20):
            files(f"{proj}/node_modules/mod{m}/lib", 10)
    elif kind == 1:
        open(f"{proj}/Cargo.toml", "w").write("[package]")
        for m in range(15):
            files(f"{proj}/target/debug/deps{m}", 10)
    else:
        open(f"{proj}/CMakeLists.txt", "w").write("project(x)")
        for m in range(10):
            files(f"{proj}/build/obj{m}", 10)
PY
echo "files: $(find "$home/dev" -type f | wc -l)"
export HOME=$home XDG_STATE_HOME=$work/state TOVRA_ENGINE_VERSION=0.1.0 TOVRA_LOG_DIR=$work/logs
pair="find $home/dev \\( -name node_modules -o -name target -o -name build \\) -type d -prune -print0 | xargs -0 du -sk > /dev/null"
sync
hyperfine --warmup 1 --runs 5 --export-json "$work/purge.json" \
    -n "tovra purge --dry-run" "$bin purge --events --dry-run --plan-out $work/plan.json > /dev/null" \
    -n "find + du -sk" "bash -c '$pair'" | grep -E 'Time|±|faster|tovra|find' || true
python3 - "$work/purge.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(f"purge: tovra {r[0]['mean']:.3f} s, find + du {r[1]['mean']:.3f} s, ratio {r[0]['mean'] / r[1]['mean']:.2f}")
PY
echo "peak memory: $(( $(/usr/bin/time -f %M "$bin" purge --events --dry-run --plan-out "$work/plan.json" 2>&1 >/dev/null | tail -1) / 1024 )) MiB;" \
     "items: $("$bin" purge --events --dry-run --plan-out "$work/plan.json" | grep -c '"type":"item"')"

echo "== tovra installer --dry-run on this machine's home ($realHome)"
export HOME=$realHome
unset XDG_STATE_HOME TOVRA_LOG_DIR
hyperfine --warmup 1 --runs 10 -N "$bin installer --events --dry-run --plan-out $work/installer.json" |
    grep -E 'Time|±' || true
