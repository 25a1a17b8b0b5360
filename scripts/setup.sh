#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and only those that are missing.
# With arguments, installs those packages instead (without their recommendations), for the
# scripts that need more than the main build (scripts/test-windows.sh).
# A failure names what failed: the package list update, or each package that would not install.
set -euo pipefail
recommends=()
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl1-mesa-dev
  libusb-1.0-0-dev libzip-dev libpugixml-dev libcurl4-openssl-dev nlohmann-json3-dev
  libsodium-dev
  libxlsxwriter-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libfuzzer-14-dev
  fonts-noto-cjk xvfb xauth
  qt6-translations-l10n desktop-file-utils shared-mime-info
  dpkg-dev file  # cpack -G DEB finds the package's dependencies with dpkg-shlibdeps and file
  fonts-arphic-uming fonts-liberation2 poppler-utils
  python3  # fuzz/make_seeds.py makes the fuzz targets' seeds; the updater's HTTPS test server
  openssl  # the updater's HTTPS test makes its certificates
)
if [ $# -gt 0 ]; then
  packages=("$@")
  recommends=(--no-install-recommends)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup.sh: these packages are missing and installing them needs root or sudo: ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
# Another install running at the same time (a desktop's updater, a second build) holds dpkg's
# lock: wait for it rather than fail.
lock_wait=(-o DPkg::Lock::Timeout=900)
if ! $SUDO apt-get "${lock_wait[@]}" update -qq; then
  echo "setup.sh: 'apt-get update' failed, so nothing could be installed (missing: ${missing[*]})." >&2
  echo "setup.sh: check the network and /etc/apt/sources.list, then run the command again." >&2
  exit 1
fi
install() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${lock_wait[@]}" install -y -qq "${recommends[@]}" "$@"
}
if ! install "${missing[@]}"; then
  # One at a time, to tell which of them cannot be installed.
  failed=()
  for p in "${missing[@]}"; do
    install "$p" >/dev/null 2>&1 || failed+=("$p")
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "setup.sh: these Debian packages could not be installed: ${failed[*]}" >&2
    echo "setup.sh: 'apt-get install ${failed[*]}' shows why." >&2
    exit 1
  fi
fi
# A package can install without the program it is needed for (a virtual or split package).
for p in "${missing[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "setup.sh: the Debian package $p is still not installed after apt-get." >&2
    exit 1
  fi
done
