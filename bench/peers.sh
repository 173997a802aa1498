#!/usr/bin/env bash
# ombrix beside the browsers a user would pick instead (Chromium, GNOME Web) and a bare one-view
# WebKitGTK program: start-up to the same loopback page from a fresh profile, and rest with it open.
# GNOME Web is installed here, for this benchmark only. Runs under a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD_DIR:-build}
[ -x "$build/ombrix" ] && [ -x "$build/bench/webkit-one-view" ] || { echo "build first (scripts/bench)"; exit 1; }
if ! command -v epiphany-browser >/dev/null; then
  apt-get install -y epiphany-browser >/dev/null
fi
command -v chromium >/dev/null || { echo "no chromium (scripts/setup installs it)"; exit 1; }

# A session bus of the bench's own (GNOME Web needs one; without it GLib would autolaunch one that
# outlives the bench), with its own runtime folder; what the bus and its services say goes to a file.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime" 2>/dev/null || true' EXIT
export XDG_RUNTIME_DIR=$runtime
cmd=(dbus-run-session -- sh -c 'exec node bench/peers.mjs "$@" 2>&3' sh "$@")
if [ -n "${DISPLAY:-}" ]; then "${cmd[@]}"; else xvfb-run -a -s "-screen 0 1280x800x24" "${cmd[@]}"; fi 3>&2 2>"$runtime/bus.log"
