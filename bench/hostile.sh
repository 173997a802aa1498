#!/usr/bin/env bash
# The browser's resident size and toolbar latency while an outside service answers with a
# decompression bomb. Runs under a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bench/hostile_measure ] || { echo "build first (scripts/bench)"; exit 1; }
if [ -n "${DISPLAY:-}" ]; then build/bench/hostile_measure "$@"
else xvfb-run -a -s "-screen 0 1280x800x24" build/bench/hostile_measure "$@"; fi
