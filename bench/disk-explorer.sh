#!/usr/bin/env bash
# The disk explorer against QDirStat and Baobab on one home folder holding the analyzer's
# 1,000,000-file tree and a folder of 100,000 files (warm page cache).
#   1. bench-disk-explorer: Tovra's screen in process with the real engine; the overview until
#      painted, then the tree's folder and the 100,000-entry folder until listed and their
#      treemaps drawn; the app's peak memory and the engine's.
#   2. gui-until-idle.py, the same outside view for all three on one private X display with a
#      window manager and a session bus: time until the first complete view (the program falls
#      still) and the peak resident memory of the program and its children. tovra-app opens the
#      disk screen on that home (its overview measures the home and the system places); QDirStat
#      and Baobab open the home folder, then the 100,000-entry folder. For that folder Tovra is
#      counted the same way, from launch: bench-disk-explorer --from-launch shows the screen in
#      a window on that display and opens the folder at once, until it is listed and its treemap
#      drawn (its own clock, not gui-until-idle's stillness: the screen's overview run goes on).
# ONLY=tovra or ONLY=peers runs one side alone (the peers need no build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOVRA_BUILD:-build/release}
only=${ONLY:-}
tovra() { [[ "$only" != peers ]]; }
peers() { [[ "$only" != tovra ]]; }
if tovra; then
    for f in "$build/bin/bench-disk-explorer" "$build/bin/tovra-app"; do
        [[ -x "$f" ]] || { echo "build the release preset first ($f missing)"; exit 1; }
    done
fi
for tool in Xvfb openbox dbus-daemon qdirstat baobab python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps --bench)"; exit 1; }
done
runs=${RUNS:-3}
data=${TOVRA_DISK_BENCH_TREE:-/var/tmp/tovra-disk-bench}
if [[ ! -f "$data/.complete" ]]; then
    rm -rf "$data"
    mkdir -p "$data/home"
    python3 bench/analyze-tree.py "$data/home/tree" 1000000
    python3 bench/disk-tree-flat.py "$data/home/flat" 100000
    touch "$data/.complete"
fi
home=$data/home
engine="$PWD/$build/share/tovra/engine"
du -sk "$home" >/dev/null  # warm the page cache

export XDG_CACHE_HOME=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d) XDG_DATA_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"' EXIT
cold() { rm -rf "${XDG_CACHE_HOME:?}"/*; }

if tovra; then
    echo "== Tovra in process (offscreen), $runs runs, the analyzer's cache emptied before each"
    for ((i = 0; i < runs; i++)); do
        cold
        QT_QPA_PLATFORM=offscreen "$build/bin/bench-disk-explorer" "$engine" "$home" "$home/tree" "$home/flat"
    done
fi

exec 3< <(Xvfb -displayfd 1 -screen 0 1440x900x24 -nolisten tcp -noreset 2>/dev/null)
xvfb=$!
read -r number <&3
export DISPLAY=":$number"
bus=$(mktemp)
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$bus"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$bus")
buspid=$(sed -n 2p "$bus")
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $buspid $xvfb 2>/dev/null || true; rm -f "$bus"; rm -rf "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"' EXIT
sleep 1

echo "== In a window: time until the first complete view, peak memory"
printf "[General]\nonboarding.completed=1\nterms.acceptedVersion=1\nmenuBar.defaultApplied=true\n" \
    >"$XDG_CONFIG_HOME/app.corvane.tovra.ini"
for ((i = 0; i < runs; i++)); do
    cold
    if tovra; then
        HOME=$home QT_QPA_PLATFORM=xcb TOVRA_ENGINE_DIR="$engine" TOVRA_SIM_FDA=granted \
            python3 bench/gui-until-idle.py "tovra-app overview of the home" -- \
            "$PWD/$build/bin/tovra-app" tovra://screen/disk
    fi
    if tovra; then
        # Counted as the peers' windows are, from launch: the screen opens the folder at once.
        HOME=$home QT_QPA_PLATFORM=xcb "$build/bin/bench-disk-explorer" --from-launch \
            "$engine" "$home" "$home/flat"
    fi
    if peers; then
        python3 bench/gui-until-idle.py "qdirstat home" -- qdirstat "$home"
        python3 bench/gui-until-idle.py "baobab home" -- baobab "$home"
        python3 bench/gui-until-idle.py "qdirstat 100,000-entry folder" -- qdirstat "$home/flat"
        python3 bench/gui-until-idle.py "baobab 100,000-entry folder" -- baobab "$home/flat"
    fi
done
