#!/usr/bin/env bash
# Installs zelvora.desktop for the current user with Exec at the built binary
# and registers it as the handler of zelvora:// links.
#
#   scripts/install-desktop-entry.sh [BINARY]
#
# BINARY defaults to build/src/app/zelvora. XDG_DATA_HOME and XDG_CONFIG_HOME
# are honoured (tests point them at temporary folders).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BINARY=$(realpath "${1:-$ROOT/build/src/app/zelvora}")
[ -x "$BINARY" ] || { echo "install-desktop-entry: no binary at $BINARY" >&2; exit 1; }

DATA_HOME=${XDG_DATA_HOME:-$HOME/.local/share}
APPS="$DATA_HOME/applications"
ICONS="$DATA_HOME/icons/hicolor/256x256/apps"
mkdir -p "$APPS" "$ICONS"
cp "$ROOT/src/app/assets/logo_rounded.png" "$ICONS/zelvora.png"

# The path goes into Exec quoted, as the desktop entry format asks.
escaped=$(printf '%s' "$BINARY" | sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\"/g' -e 's/`/\\`/g' -e 's/\$/\\$/g')
sed -e "s|^Exec=.*|Exec=\"$escaped\" %u|" "$ROOT/packaging/zelvora.desktop" >"$APPS/zelvora.desktop.tmp"
mv "$APPS/zelvora.desktop.tmp" "$APPS/zelvora.desktop"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$APPS/zelvora.desktop"; fi
if command -v update-desktop-database >/dev/null; then update-desktop-database "$APPS" 2>/dev/null || true; fi
gio mime x-scheme-handler/zelvora zelvora.desktop >/dev/null
echo "installed $APPS/zelvora.desktop (Exec=$BINARY)"
