#!/usr/bin/env bash
# Start-up of the browser beside a bare one-view WebKitGTK program, the local API round trip and
# static file serving as a page sees them. Runs under a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bench/browser_measure ] || { echo "build first (scripts/bench)"; exit 1; }
if [ -n "${DISPLAY:-}" ]; then exec build/bench/browser_measure "$@"; fi
exec xvfb-run -a -s "-screen 0 1280x800x24" build/bench/browser_measure "$@"
