#!/usr/bin/env bash
# `tovra clean --apply-plan` of 100,000 recorded cache files with 100,000 excluded paths (half of
# them files of the scan, half paths it never saw): the apply must look each entry up in the
# exclusions, not compare it with all of them. Goal: under 2 s.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_ENGINE:-build/release/bin/tovra-engine}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
echo "== making 100,000 files under $home/.cache"
python3 - "$home" <<'PY'
import os, sys
home = sys.argv[1]
for app in range(int(os.environ.get("APPS", "100"))):
    for sub in range(10):
        folder = f"{home}/.cache/app{app}/d{sub}"
        os.makedirs(folder, exist_ok=True)
        for i in range(100):
            with open(os.path.join(folder, "f%d" % i), "wb") as f:
                f.write(b"x")
PY

export HOME=$home XDG_STATE_HOME=$work/state TOVRA_ENGINE_VERSION=0.1.0 TOVRA_LOG_DIR=$work/logs
"$bin" clean --events --dry-run --plan-out "$work/plan.json" >/dev/null
python3 - "$work/plan.json" "$home" <<'PY'
import json, os, sys
plan_file, home = sys.argv[1], sys.argv[2]
plan = json.load(open(plan_file))
excluded = []
for app in range(int(os.environ.get("APPS", "100"))):
    for sub in range(10):
        for i in range(100):
            path = f"{home}/.cache/app{app}/d{sub}/f{i}"
            excluded.append(path if i % 2 == 0 else path + ".never-seen")
plan["excludedPaths"] = sorted(excluded)
json.dump(plan, open(plan_file, "w"))
PY
chmod 600 "$work/plan.json"
echo "== apply: 100,000 entries, 100,000 exclusions"
start=$(date +%s.%N)
"$bin" clean --events --apply-plan "$work/plan.json" | tail -n 1
end=$(date +%s.%N)
left=$(find "$home/.cache" -type f | wc -l)
echo "apply took $(python3 -c "print(f'{$end - $start:.2f}')") s; files kept: $left (50,000 expected)"
