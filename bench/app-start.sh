#!/usr/bin/env bash
# tovra-app against stacer, bleachbit and qdirstat, each started the same way on one private X
# display with the openbox window manager and a session bus: time from exec to the first frame
# of the main window with content across its width (median of 5 starts in fresh home folders),
# idle memory (PSS) 5 s after the start, and CPU of the program and every child it started
# over 60 s of idle. Tovra's idle CPU is also measured on each screen (opened by its link) and on
# each page of the first-run onboarding. Goals for Tovra: first frame under 200 ms and faster
# than each peer, less idle memory than Stacer, idle CPU under 0.1 % on the default screen and
# under 1 % on every screen and onboarding page once its first motion is over (SETTLE
# seconds after it shows, 10 by default). SCREENS=0 skips the per-screen and onboarding
# runs; PEERS=0 skips the peers.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOVRA_BUILD:-build/release}
bench="$build/bin/bench-app-start"
[[ -x "$bench" && -x "$build/bin/tovra-app" ]] || { echo "build the release preset first"; exit 1; }
peers=(stacer bleachbit qdirstat)
[[ ${PEERS:-1} == 0 ]] && peers=()
for tool in Xvfb openbox dbus-daemon "${peers[@]}"; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps --bench)"; exit 1; }
done
runs=${RUNS:-5}
idle=${IDLE:-60}
settle=${SETTLE:-10}  # seconds a screen is left to settle (first pictures play) before idle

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
trap 'kill $wm $buspid $xvfb 2>/dev/null || true; rm -f "$bus"' EXIT
sleep 1

# A folder for qdirstat to open, so that it shows its main window instead of a folder dialog.
tree=$(mktemp -d)
mkdir -p "$tree/a/b" && echo x >"$tree/a/b/file"

settings='mkdir -p "$HOME/.config" && printf "[General]\nonboarding.completed=1\nterms.acceptedVersion=1\nmenuBar.defaultApplied=true\n" >"$HOME/.config/app.corvane.tovra.ini"'
export QT_QPA_PLATFORM=xcb
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
app=(env TOVRA_ENGINE_DIR="$PWD/$build/share/tovra/engine" "$PWD/$build/bin/tovra-app")
"$bench" --runs "$runs" --idle "$idle" --setup "$settings" tovra-app -- "${app[@]}"
if [[ ${SCREENS:-1} != 0 ]]; then
    for screen in smartScan clean privacy installers disk duplicates projects uninstall updater \
        slim optimize health battery history settings; do
        "$bench" --runs 1 --pss-after "$settle" --idle "$idle" --setup "$settings" "$screen" -- \
            "${app[@]}" "tovra://screen/$screen" || echo "$screen: not measured"
    done
    # A first start: the intro, then each onboarding page as a person left it.
    fresh='mkdir -p "$HOME/.config" && printf "[General]\n$PAGE" >"$HOME/.config/app.corvane.tovra.ini"'
    for page in intro welcome privacy extras; do
        case $page in
            intro) keys= ;;
            *) keys="onboarding.introSeen=true\nonboarding.step=$page\n" ;;
        esac
        PAGE=$keys "$bench" --runs 1 --pss-after "$settle" --idle "$idle" --setup "$fresh" \
            "onb:$page" -- "${app[@]}" || echo "onb:$page: not measured"
    done
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
[[ ${PEERS:-1} == 0 ]] && exit 0
"$bench" --runs "$runs" --idle "$idle" stacer -- stacer
"$bench" --runs "$runs" --idle "$idle" bleachbit -- bleachbit
"$bench" --runs "$runs" --idle "$idle" qdirstat -- qdirstat "$tree"
rm -rf "$tree"
