#!/usr/bin/env bash
# `tovra uninstall --list` over 3,000 launchers of the user's (flat, in subfolders as Wine files
# them, running programs found on the PATH or by absolute path, some with the desktop's
# last-used records), against `find … -exec stat` of the same files: reading and stating every
# launcher is the least any listing must do. Goal: within 2x of find + stat. The system part of
# the list (packages, Flatpak) is this machine's own and is read in both runs of the engine.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_ENGINE:-build/release/bin/tovra-engine}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
for tool in hyperfine python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
count=${LAUNCHERS:-3000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
apps=$home/.local/share/applications
mkdir -p "$apps" "$home/.local/share/gnome-shell"
progs=(true sh cat ls env sleep)
{
    echo '<?xml version="1.0"?>'
    echo '<application-state><context id="">'
    for ((i = 0; i < count; i++)); do
        case $((i % 4)) in
            0) dir=$apps ;;
            1) dir=$apps/wine/Programs/Vendor$((i % 50)) ;;
            2) dir=$apps ;;
            3) dir=$apps/kde$((i % 7)) ;;
        esac
        mkdir -p "$dir"
        case $((i % 3)) in
            0) exec="${progs[i % ${#progs[@]}]} --app-$i %U" ;;
            1) exec="/opt/vendor/app-$i/bin/app-$i %F" ;;
            2) exec="env WINEPREFIX=\"$home/.wine\" wine C:\\\\Program\\ Files\\\\app$i.exe" ;;
        esac
        printf '[Desktop Entry]\nType=Application\nName=App %d\nComment=Generated\nExec=%s\nIcon=app-%d\nStartupWMClass=App%d\nCategories=Utility;\n' \
            "$i" "$exec" "$i" "$i" >"$dir/app-$i.desktop"
        ((i % 10 == 0)) && echo "<application id=\"app-$i.desktop\" open-window-count=\"0\" score=\"1\" last-seen=\"1700000000\"/>"
    done
    echo '</context></application-state>'
} >"$home/.local/share/gnome-shell/application_state"

export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
    XDG_CACHE_HOME=$home/.cache XDG_STATE_HOME=$work/state TOVRA_ENGINE_VERSION=0.1.0 \
    TOVRA_NO_OPLOG=1
listed=$("$bin" uninstall --events --list | grep -c '"section":"apps"' || true)
echo "== launchers: $(find "$apps" -name '*.desktop' | wc -l), apps listed: $listed"
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
hyperfine --warmup 3 --runs 20 -N --export-json "$work/times.json" \
    -n "tovra uninstall --list" "$bin uninstall --events --list" \
    -n "find + stat" "find $apps -name *.desktop -exec stat {} +"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
ours, peer = r["tovra uninstall --list"]["median"], r["find + stat"]["median"]
ratio = ours / peer
print(f"median: tovra {ours * 1000:.1f} ms, find + stat {peer * 1000:.1f} ms, ratio {ratio:.2f} (goal <= 2)")
sys.exit(0 if ratio <= 2 else 1)
PY
