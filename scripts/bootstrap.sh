#!/usr/bin/env bash
# Installs every Debian package the build, tests, benchmarks and run need.
# Idempotent and non-interactive: does nothing when all are present.
# Extra package names on the command line are installed the same way
# (scripts/fuzz.sh asks for clang this way).
set -euo pipefail

PACKAGES=(
  cmake ninja-build ccache mold g++ pkg-config git curl
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6opengl6-dev
  qt6-websockets-dev qt6-httpserver-dev qt6-multimedia-dev qt6-pdf-dev
  qt6-svg-dev qt6-image-formats-plugins qt6-l10n-tools qt6-tools-dev
  qt6-positioning-dev libqt6positioning6-plugins
  qcoro-qt6-dev qtkeychain-qt6-dev
  libprotobuf-dev protobuf-compiler
  libsqlite3-dev sqlite3
  libqrencode-dev libzxing-dev libicu-dev libmd4c-dev libsource-highlight-dev
  libgtest-dev libgmock-dev libbenchmark-dev libexpected-dev
  dbus dbus-x11 gnome-keyring libsecret-tools
  xvfb xauth x11-apps imagemagick fonts-noto-cjk fonts-noto-color-emoji qt6-translations-l10n
  xdotool xclip
  libgl1-mesa-dri
  libexpected-dev stress-ng
  desktop-file-utils libglib2.0-bin
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
  gstreamer1.0-plugins-bad gstreamer1.0-libav
  janus gstreamer1.0-nice gstreamer1.0-x libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev iproute2 libxcb1-dev
  "$@"
)

# One dpkg-query for the whole list: with nothing to install the check costs a
# few milliseconds.
declare -A installed=()
while read -r name status; do
  [ "$status" = "installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
