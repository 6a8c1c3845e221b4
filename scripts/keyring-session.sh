#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with its own unlocked
# gnome-keyring, for machines without a desktop session. The keyring files
# live in $KEYRING_DIR (kept between runs so a sign-in is remembered); the
# bus and the keyring daemon end when the command ends.
#   scripts/keyring-session.sh <command> [args...]
set -euo pipefail
if [ -z "${ZELVORA_KEYRING_INNER:-}" ]; then
  export ZELVORA_KEYRING_INNER=1
  exec dbus-run-session -- "$0" "$@"
fi
unset ZELVORA_KEYRING_INNER
KEYRING_DIR=${KEYRING_DIR:-$(mktemp -d)}
mkdir -p "$KEYRING_DIR"
chmod 700 "$KEYRING_DIR"
# The daemon runs in the foreground of this script so that it can be ended
# with it; it must own the Secret Service name before anything asks for it,
# or the bus would activate a second, locked daemon that prompts for a
# password.
printf '\n' | XDG_DATA_HOME="$KEYRING_DIR" gnome-keyring-daemon --foreground --unlock \
  --components=secrets >"$KEYRING_DIR/daemon.log" 2>&1 &
KEYRING_PID=$!
trap 'kill "$KEYRING_PID" 2>/dev/null || true; wait "$KEYRING_PID" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
       grep -q true; then
    break
  fi
  kill -0 "$KEYRING_PID" 2>/dev/null || break
  sleep 0.1
done
"$@"
