#!/bin/sh
# Runs a test program inside a private D-Bus session with gnome-keyring-daemon (secrets only)
# unlocked with an empty password, in a fresh HOME so no real keyring is touched. The daemon is
# stopped by its pid when the program ends. Exit 77 (skipped) when the tools are not installed.
set -u
prog="$1"
for t in dbus-run-session dbus-daemon dbus-send gdbus gnome-keyring-daemon; do
  command -v "$t" >/dev/null 2>&1 || { echo "seal_keyring: $t not installed" >&2; exit 77; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
unset XDG_RUNTIME_DIR
dbus-run-session -- sh -c '
  eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets)" || exit 1
  # Ready when the daemon owns the name; a request before that would start a second daemon.
  gdbus wait --session --timeout 20 org.freedesktop.secrets || exit 1
  "$1"; rc=$?
  pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk "{print \$2}")
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit $rc' sh "$prog"
