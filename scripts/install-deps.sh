#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# With --program, only what building and running the program needs (`make run`).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev
  alsa-utils  # arecord, the audio recorder's ALSA back-end
  # Qt 6 Widgets for the windows (its offscreen and xcb plugins come along)
  # and the condensed font they are drawn in
  qt6-base-dev fonts-dejavu-extra
)
if [ "${1:-}" != "--program" ]; then
  packages+=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang libclang-rt-dev
    python3 openssl
    rapidjson-dev nlohmann-json3-dev  # the JSON benchmark's peers
    zlib1g-dev  # the gzip bodies of the hostile test server
    xvfb xdotool  # an X server and a window driver for the window tests
  )
fi
# Node and npm run the gateway's MCP probe and the third-party test peers. A
# Node that bundles its own npm conflicts with Debian's npm package, so
# Debian's are added only when a command is missing.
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
