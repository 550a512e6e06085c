#!/usr/bin/env bash
# tovra-sensors --json against lm-sensors' `sensors -j` on this machine's hwmon channels.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_SENSORS:-build/release/bin/tovra-sensors}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
for peer in hyperfine sensors; do
    command -v "$peer" >/dev/null || { echo "$peer is not installed"; exit 1; }
done
echo "hwmon chips: $(ls /sys/class/hwmon 2>/dev/null | wc -l)"
# The tool's first reading waits a quarter second for the sensors to settle, as the app expects;
# both commands are timed whole.
# sensors exits 1 on a machine without chips; its time still counts.
hyperfine --warmup 2 --runs 20 -N -i "$bin --json" "sensors -j"
