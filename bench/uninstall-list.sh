#!/usr/bin/env bash
# `tovra uninstall --list` on this machine's own home and system, as the Uninstall screen runs it
# each time it opens: every source read (desktop entries, Flatpak, AppImages, Steam, dpkg).
# Goal: under 0.5 s. Nothing is changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_ENGINE:-build/release/bin/tovra-engine}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed"; exit 1; }

export TOVRA_ENGINE_VERSION=0.1.0
echo "== apps listed: $("$bin" uninstall --events --list | wc -l)"
hyperfine --warmup 2 --runs 20 -N "$bin uninstall --events --list"
