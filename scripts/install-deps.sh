#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the screenshots and the package need.
# Skips apt entirely when everything is already there, so repeated runs are fast.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-tools-dev-tools libqt6svg6
  qt6-multimedia-dev fonts-noto-cjk
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  libgl1-mesa-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth imagemagick poppler-utils
  dpkg-dev desktop-file-utils appstream bash-completion groff-base
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
