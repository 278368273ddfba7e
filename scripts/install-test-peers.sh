#!/usr/bin/env bash
# Installs the Node packages that a test suite runs as real peers, from the
# package.json and package-lock.json committed beside its tests, into a
# folder of the build tree with `npm ci`. Skips the install when the folder
# already holds the packages of the same lock file.
#   install-test-peers.sh <folder with package.json and lock> <install folder>
set -euo pipefail
src=$1
dest=$2
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "install-test-peers: '$tool' is missing; run scripts/install-deps.sh (make deps) first." >&2
    exit 1
  fi
done
mkdir -p "$dest"
if [ -d "$dest/node_modules" ] && [ -f "$dest/.installed-lock" ] && cmp -s "$src/package-lock.json" "$dest/.installed-lock"; then
  exit 0
fi
rm -f "$dest/.installed-lock"
cp "$src/package.json" "$src/package-lock.json" "$dest/"
(cd "$dest" && npm ci --no-audit --no-fund --loglevel=error)
cp "$src/package-lock.json" "$dest/.installed-lock"
echo "install-test-peers: installed $(basename "$src") packages into $dest"
