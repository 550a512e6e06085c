#!/usr/bin/env bash
# Read-only comparison on this machine: the packages the updates model finds upgradable from
# dpkg's and apt's files, against `apt list --upgradable`; then the desktop apps among them.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin/updates-debian-check
[[ -x $bin ]] || { echo "build it first: cmake --build --preset release --target updates-debian-check" >&2; exit 1; }
ours=$(mktemp) apt=$(mktemp)
trap 'rm -f "$ours" "$apt"' EXIT
"$bin" all | awk '{print $1 " " $2}' | sort > "$ours"
apt list --upgradable 2>/dev/null | awk -F'[/ ]' 'NR > 1 {print $1 " " $3}' | sort > "$apt"
echo "ours: $(wc -l < "$ours") upgradable, apt: $(wc -l < "$apt") upgradable"
if diff -u "$apt" "$ours"; then echo "same packages and candidate versions"; fi
echo "desktop apps:"
"$bin" apps
