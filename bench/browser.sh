#!/usr/bin/env bash
# Start-up of the browser beside a bare one-view WebKitGTK program, the local API round trip and
# static file serving as a page sees them; the Shield on cross-site navigations. Runs under a
# virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bench/browser_measure ] || { echo "build first (scripts/bench)"; exit 1; }

on_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x800x24" "$@"; fi
}

on_display build/bench/browser_measure "$@"

# The Shield: a cross-site navigation's start to its first blocked subresource, Shield on and off,
# with what each new web process spent reading the engine form.
shield_navigation() {
  [ -x build/bench/shield_nav_measure ] || { echo "no shield_nav_measure (build first)"; return 1; }
  on_display build/bench/shield_nav_measure
}
shield_navigation
