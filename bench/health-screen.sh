#!/usr/bin/env bash
# The health screen updating every second for DURATION seconds (default 600) beside
# gnome-system-monitor's Resources tab, both on one private X display with openbox and a session
# bus: CPU time of each (Tovra's app alone, and with the status tool it runs), and Tovra's memory
# (RSS and PSS) at the start of the measurement, after the first minute, each minute after it and
# at the end. Goals: the app's CPU below gnome-system-monitor's and no memory growth.
#
# LOAD=N (default 0) makes the machine busy for the whole run, from before either program starts
# to the end: N shell loops, each starting one short-lived driver after another the way a compile
# loop does. A driver runs two tiny commands and then awk summing for a fraction of a second, so
# each loop keeps about one core busy, new processes appear and end every moment, and the
# per-core bars, the process lists and the verdicts move at every reading. The load average is
# printed at the start and the end (the machine's other work counts in it too).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${TOVRA_BUILD:-build/release}")
[[ -x "$build/bin/tovra-app" ]] || { echo "build the release preset first"; exit 1; }
for tool in Xvfb openbox dbus-daemon gnome-system-monitor; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps --bench)"; exit 1; }
done
duration=${DURATION:-600}
load=${LOAD:-0}

exec 3< <(Xvfb -displayfd 1 -screen 0 1440x900x24 -nolisten tcp -noreset 2>/dev/null)
xvfb=$!
read -r number <&3
export DISPLAY=":$number"
home=$(mktemp -d)
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache"
mkdir -p "$XDG_CONFIG_HOME"
printf "[General]\nonboarding.completed=1\nterms.acceptedVersion=1\nmenuBar.defaultApplied=true\n" \
    >"$XDG_CONFIG_HOME/app.corvane.tovra.ini"
bus=$(mktemp)
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$bus"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$bus")
buspid=$(sed -n 2p "$bus")
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
pids=()
trap 'kill "${pids[@]}" $wm $buspid $xvfb 2>/dev/null || true; sleep 1; rm -rf "$bus" "$home" 2>/dev/null || true' EXIT
sleep 1

busy_loop() {
    while :; do
        sh -c 'true; /bin/true; awk "BEGIN { for (i = 0; i < 2000000; i++) s += i }"' >/dev/null
    done
}
for ((i = 0; i < load; i++)); do
    busy_loop &
    pids+=($!)
done

# Both sample once a second (the monitor's graphs default to a faster pace).
gsettings set org.gnome.gnome-system-monitor update-interval 1000 2>/dev/null || true
gsettings set org.gnome.gnome-system-monitor graph-update-interval 1000 2>/dev/null || true

QT_QPA_PLATFORM=xcb TOVRA_HEALTH_INTERVAL=1 TOVRA_ENGINE_DIR="$build/share/tovra/engine" \
    "$build/bin/tovra-app" tovra://screen/health >/dev/null 2>&1 &
app=$!
pids+=($app)
gnome-system-monitor -r >/dev/null 2>&1 &
gsm=$!
pids+=($gsm)
sleep 10  # both shown, the first readings in

ticks() {  # utime + stime of a process, in clock ticks
    awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
tree_ticks() {  # the process and every live descendant
    local total=0 p
    for p in $1 $(pgrep -P "$1" 2>/dev/null) $(for c in $(pgrep -P "$1" 2>/dev/null); do pgrep -P "$c"; done); do
        total=$((total + $(ticks "$p")))
    done
    # Children that ended were added to the parent's cutime/cstime.
    echo $((total + $(awk '{ print $16 + $17 }' "/proc/$1/stat")))
}
pss() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup"; }
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

hz=$(getconf CLK_TCK)
a0=$(ticks $app) t0=$(tree_ticks $app) g0=$(ticks $gsm)
r0=$(rss $app)
load0=$(cut -d' ' -f1-3 /proc/loadavg)
sleep 60
m1=$(pss $app) r1=$(rss $app)
# RSS each minute after the first: caches that fill level off, a leak keeps climbing.
series="$r1"
left=$((duration - 60))
while ((left > 0)); do
    step=$((left < 60 ? left : 60))
    sleep $step
    left=$((left - step))
    series="$series $(rss $app)"
done
a1=$(ticks $app) t1=$(tree_ticks $app) g1=$(ticks $gsm)
m2=$(pss $app) r2=$(rss $app)
load1=$(cut -d' ' -f1-3 /proc/loadavg)
pct() { awk -v d="$1" -v hz="$hz" -v s="$duration" 'BEGIN { printf "%.2f", 100 * d / hz / s }'; }
echo "health screen, ${duration} s at 1 s, LOAD=$load (load average $load0 at the start, $load1 at the end): CPU of one core"
echo "  tovra-app                    $(pct $((a1 - a0))) %"
echo "  tovra-app with status tool   $(pct $((t1 - t0))) %"
echo "  gnome-system-monitor -r      $(pct $((g1 - g0))) %"
echo "tovra-app RSS: ${r0} kB at the start, ${r1} kB after 1 min, ${r2} kB at the end ($((r2 - r1)) kB)"
echo "tovra-app RSS each minute from the first (kB): $series"
echo "tovra-app PSS: ${m1} kB after 1 min, ${m2} kB at the end ($((m2 - m1)) kB)"
