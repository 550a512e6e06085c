#!/usr/bin/env bash
# The menu-bar agent's popover first frame, memory and idle CPU (bench/menu-agent.py says how).
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/menu-agent.py "$@"
