#!/usr/bin/env bash
# Builds everything and opens the client.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

scripts/bootstrap.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target zelvora

# Local stand-in server with the default seed, stopped when the client exits.
# Seeded sign-ins (local dev data only): alice / alice123, bob / bob123,
# carol / carol123, dave / dave123.
cmake --build "$BUILD_DIR" -j "$(nproc)" --target zelvora-devserver
DEVSERVER_PORT=${DEVSERVER_PORT:-18080}
DEVSERVER_DIR=${DEVSERVER_DIR:-$BUILD_DIR/devserver-state}
mkdir -p "$DEVSERVER_DIR"
"$BUILD_DIR/devserver/zelvora-devserver" --port "$DEVSERVER_PORT" \
  --db "$DEVSERVER_DIR/devserver.db" --seed default --admin >"$DEVSERVER_DIR/devserver.log" 2>&1 &
DEVSERVER_PID=$!
trap 'kill "$DEVSERVER_PID" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^PORT ' "$DEVSERVER_DIR/devserver.log" && break
  if ! kill -0 "$DEVSERVER_PID" 2>/dev/null; then
    echo "devserver failed to start:" >&2
    cat "$DEVSERVER_DIR/devserver.log" >&2
    exit 1
  fi
  sleep 0.1
done
DEVSERVER_ORIGIN="http://127.0.0.1:$(sed -n 's/^PORT //p' "$DEVSERVER_DIR/devserver.log")"
export ZELVORA_CONFIG_URL="$DEVSERVER_ORIGIN/config/cdn.json"
export ZELVORA_SERVER_URL="$DEVSERVER_ORIGIN"
export ZELVORA_ALLOW_INSECURE=1
echo "devserver on $DEVSERVER_ORIGIN (log: $DEVSERVER_DIR/devserver.log)"
echo "sign in as alice / alice123 (also bob / bob123, carol / carol123, dave / dave123)"

# Without a session bus (a headless machine, a plain console) the client
# gets a private bus with an unlocked keyring of its own, so signing in never
# waits on a password prompt; both end with the client.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  KEYRING_DIR="$BUILD_DIR/run-state/keyring" \
    scripts/keyring-session.sh "$BUILD_DIR/src/app/zelvora" "$@"
else
  "$BUILD_DIR/src/app/zelvora" "$@"
fi
