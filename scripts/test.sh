#!/usr/bin/env bash
# The one test command: bootstrap, configure, build, run every test inside a
# private D-Bus session with an unlocked gnome-keyring, offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

scripts/bootstrap.sh

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
# No JACK in tests: its client waits without end on a lock that a process
# killed inside it leaves in /dev/shm, and tests kill processes on purpose.
export GST_PLUGIN_FEATURE_RANK="${GST_PLUGIN_FEATURE_RANK:+$GST_PLUGIN_FEATURE_RANK,}jackaudiosink:NONE,jackaudiosrc:NONE,openalsink:NONE,openalsrc:NONE"
export ZELVORA_TEST_HOME
ZELVORA_TEST_HOME=$(mktemp -d)
trap 'rm -rf "$ZELVORA_TEST_HOME"' EXIT

# Runs inside dbus-run-session: unlock a fresh keyring, then ctest.
cat > "$ZELVORA_TEST_HOME/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
export HOME="$ZELVORA_TEST_HOME"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_DATA_HOME/keyrings" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
# --start finds that daemon through GNOME_KEYRING_CONTROL; without it in its
# environment it looks for the daemon's name on the bus, and when the unlocking
# daemon has not claimed it yet (a loaded machine) it becomes a second daemon
# whose login keyring is locked, and every store asks for a prompt.
export GNOME_KEYRING_CONTROL
# On a loaded machine the unlocking daemon writes the login keyring late; a
# daemon started before that has none and every store asks for a prompt.
for _ in $(seq 1 50); do [ -e "$XDG_DATA_HOME/keyrings/login.keyring" ] && break; sleep 0.1; done
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
# Prove the Secret Service stores and returns an item before the tests rely on it.
if printf 'probe' | timeout 10 secret-tool store --label=zelvora-probe service zelvora-probe account probe 2>/dev/null &&
   [ "$(timeout 10 secret-tool lookup service zelvora-probe account probe 2>/dev/null)" = "probe" ]; then
  timeout 10 secret-tool clear service zelvora-probe account probe 2>/dev/null || true
  echo "test.sh: Secret Service ready"
else
  echo "test.sh: WARNING: the Secret Service cannot store items; credential-store tests will fail" >&2
fi
cd "$BUILD_DIR"
ctest --output-on-failure -j "${CTEST_JOBS:-2}" --timeout 300 2>&1 | tee "$ZELVORA_TEST_HOME/ctest.log"
rc=${PIPESTATUS[0]}
echo
echo "==== ctest summary ===="
# ctest's own summary: the pass count, the total time and the lists of
# tests that failed or did not run.
if grep -q "tests passed, " "$ZELVORA_TEST_HOME/ctest.log"; then
  sed -n '/tests passed, /,$p' "$ZELVORA_TEST_HOME/ctest.log"
else
  tail -n 20 "$ZELVORA_TEST_HOME/ctest.log"
fi
exit "$rc"
INNER
chmod +x "$ZELVORA_TEST_HOME/inner.sh"
export BUILD_DIR
dbus-run-session -- "$ZELVORA_TEST_HOME/inner.sh"
