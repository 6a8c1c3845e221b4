#!/usr/bin/env bash
# Builds what is missing and opens the client against a local devserver and
# its room server (janus, for calls and meetings), all inside a network
# namespace whose every address is on the loopback range
# (scripts/rtc-netns.sh), so that call media never leaves this machine.
#   scripts/run.sh [--clients N] [client args...]
# With --clients N (for trying two users), N clients open, each with its own
# home, runtime folder and keyring under build/run-state/client<i> (RUN_STATE
# names another folder, so that two runs at once keep their clients apart).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RUN_STATE=${RUN_STATE:-$BUILD_DIR/run-state}

CLIENTS=1
ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --clients) CLIENTS=$2; shift 2 ;;
    --clients=*) CLIENTS=${1#*=}; shift ;;
    *) ARGS+=("$1"); shift ;;
  esac
done
case "$CLIENTS" in ''|*[!0-9]*|0) echo "run.sh: --clients takes a positive number" >&2; exit 2 ;; esac

if [ "${ZELVORA_RUN_INSIDE:-}" != "1" ]; then
  scripts/bootstrap.sh
  # A configured tree reconfigures itself when a CMake file changes.
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  # Two runs (or a run and another build) never build the tree at once.
  mkdir -p "$BUILD_DIR"
  flock "${ZELVORA_BUILD_LOCK:-$BUILD_DIR/.build.lock}" \
    cmake --build "$BUILD_DIR" -j "$(nproc)" --target zelvora zelvora-devserver | grep -v '^ninja: no work to do' || true
  [ -x "$BUILD_DIR/src/app/zelvora" ] && [ -x "$BUILD_DIR/devserver/zelvora-devserver" ] || {
    echo "run.sh: the build failed" >&2; exit 1; }

  # Inside the namespace only socket files are reachable: a display over TCP
  # (ssh forwarding) is not, nor a session bus on an abstract socket, which is
  # then left to a private bus with a path address of the clients' own.
  case "${DISPLAY:-}" in
    ''|:*|unix:*) ;;
    *) echo "run.sh: the display $DISPLAY is reached over TCP, which the namespace cannot; use a local display" >&2 ;;
  esac
  case "${DBUS_SESSION_BUS_ADDRESS:-}" in
    *path=*) ;;
    '') ;;
    *) echo "run.sh: the session bus is an abstract socket; the client gets a private bus"
       unset DBUS_SESSION_BUS_ADDRESS ;;
  esac
  export ZELVORA_RUN_INSIDE=1 ZELVORA_RUN_UID
  ZELVORA_RUN_UID=$(id -u)
  exec scripts/rtc-netns.sh "$0" --clients "$CLIENTS" ${ARGS[@]+"${ARGS[@]}"}
fi
unset ZELVORA_RUN_INSIDE
# Where the namespace had to make the user root, the session bus would refuse
# the client (it checks the caller's id): a private bus then.
if [ "$(id -u)" != "${ZELVORA_RUN_UID:-$(id -u)}" ]; then
  unset DBUS_SESSION_BUS_ADDRESS
fi
# Without a camera the clients send the test picture and tone instead.
if ! compgen -G '/dev/video*' >/dev/null; then
  export ZELVORA_RTC_TEST_SOURCES=1
fi

# Local stand-in server with the default seed, stopped when the clients exit.
# Seeded sign-ins (local dev data only): alice / alice123, bob / bob123,
# carol / carol123, dave / dave123.
DEVSERVER_PORT=${DEVSERVER_PORT:-18080}
DEVSERVER_DIR=${DEVSERVER_DIR:-$BUILD_DIR/devserver-state}
mkdir -p "$DEVSERVER_DIR"
"$BUILD_DIR/devserver/zelvora-devserver" --port "$DEVSERVER_PORT" --rtc-port "${RTC_PORT:-0}" \
  --db "$DEVSERVER_DIR/devserver.db" --seed default --admin >"$DEVSERVER_DIR/devserver.log" 2>&1 &
DEVSERVER_PID=$!
PIDS=()
# Local tools (scripts/devsend.sh) join the namespace through this process.
mkdir -p "$RUN_STATE"
echo $$ >"$RUN_STATE/netns.pid"
cleanup() {
  for p in ${PIDS[@]+"${PIDS[@]}"}; do kill "$p" 2>/dev/null || true; done
  kill "$DEVSERVER_PID" 2>/dev/null || true
  rm -f "$RUN_STATE/netns.pid"
}
trap cleanup EXIT
for _ in $(seq 200); do
  grep -q '^PORT ' "$DEVSERVER_DIR/devserver.log" && break
  if ! kill -0 "$DEVSERVER_PID" 2>/dev/null; then
    echo "devserver failed to start:" >&2
    cat "$DEVSERVER_DIR/devserver.log" >&2
    exit 1
  fi
  sleep 0.02
done
DEVSERVER_ORIGIN="http://127.0.0.1:$(sed -n 's/^PORT //p' "$DEVSERVER_DIR/devserver.log")"
export ZELVORA_CONFIG_URL="$DEVSERVER_ORIGIN/config/cdn.json"
export ZELVORA_SERVER_URL="$DEVSERVER_ORIGIN"
export ZELVORA_ALLOW_INSECURE=1
# The room server's address for the devserver's application id (janus starts
# and ends with the devserver, and starts again should it die).
ZELVORA_RTC_URL=$(sed -n 's/^RTC_URL //p' "$DEVSERVER_DIR/devserver.log")
export ZELVORA_RTC_URL
# The devserver's objects stand in for object storage (they accept the resize query).
export ZELVORA_OBJECT_STORAGE_DOMAIN=127.0.0.1
# Transaction hashes open on the devserver instead of a public block explorer.
export ZELVORA_EXPLORER_TX_URL="$DEVSERVER_ORIGIN/explorer/tx/"
echo "devserver on $DEVSERVER_ORIGIN, room server at $ZELVORA_RTC_URL (log: $DEVSERVER_DIR/devserver.log)"
echo "sign in as alice / alice123 (also bob / bob123, carol / carol123, dave / dave123)"

CLIENT=("$BUILD_DIR/src/app/zelvora" ${ARGS[@]+"${ARGS[@]}"})
if [ "$CLIENTS" -eq 1 ]; then
  # Without a session bus (a headless machine, a plain console) the client
  # gets a private bus with an unlocked keyring of its own, so signing in never
  # waits on a password prompt; both end with the client.
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    KEYRING_DIR="$RUN_STATE/keyring" scripts/keyring-session.sh "${CLIENT[@]}"
  else
    "${CLIENT[@]}"
  fi
  exit $?
fi

# Several clients: each is a separate user of this machine as far as the
# client can tell (home, settings, cache, runtime folder, session bus, keyring).
export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
for i in $(seq 1 "$CLIENTS"); do
  STATE="$RUN_STATE/client$i"
  mkdir -p "$STATE/home" "$STATE/runtime" "$STATE/keyring"
  chmod 700 "$STATE/runtime" "$STATE/keyring"
  (
    export HOME="$STATE/home" XDG_RUNTIME_DIR="$STATE/runtime"
    export XDG_CONFIG_HOME="$STATE/home/.config" XDG_DATA_HOME="$STATE/home/.local/share"
    export XDG_CACHE_HOME="$STATE/home/.cache"
    unset DBUS_SESSION_BUS_ADDRESS
    KEYRING_DIR="$STATE/keyring" exec scripts/keyring-session.sh "${CLIENT[@]}"
  ) &
  PIDS+=($!)
done
echo "$CLIENTS clients running (state under $RUN_STATE/client<i>)"
wait "${PIDS[@]}"
