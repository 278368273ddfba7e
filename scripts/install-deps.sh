#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev
  clang libclang-rt-dev
  python3 openssl
  alsa-utils  # arecord, the audio recorder's ALSA back-end
  rapidjson-dev nlohmann-json3-dev
  # Qt 6 Widgets for the windows (its offscreen and xcb plugins come along),
  # an X server, a window driver and the condensed font for the window tests
  qt6-base-dev xvfb xdotool fonts-dejavu-extra
)
# Node and npm run the third-party test peers. A Node that bundles its own npm
# conflicts with Debian's npm package, so Debian's are added only when a
# command is missing.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
