#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and only those that are missing.
# With arguments, installs those packages instead (without their recommendations), for the
# scripts that need more than the main build (scripts/test-windows.sh).
set -euo pipefail
recommends=()
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl1-mesa-dev
  libusb-1.0-0-dev libzip-dev libpugixml-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libfuzzer-14-dev
  fonts-noto-cjk xvfb xauth
  qt6-translations-l10n desktop-file-utils shared-mime-info
  fonts-arphic-uming fonts-liberation2 poppler-utils
)
if [ $# -gt 0 ]; then
  packages=("$@")
  recommends=(--no-install-recommends)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${recommends[@]}" "${missing[@]}"
fi
