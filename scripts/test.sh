#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds the
# toolkit-free core once more with AddressSanitizer and UndefinedBehaviorSanitizer and runs its tests;
# last it runs the fuzz targets for a short while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=${PLAKON_JOBS:-2}
export QT_QPA_PLATFORM=offscreen

cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

if [ "${PLAKON_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DPLAKON_SANITIZE=ON -DPLAKON_GUI=OFF \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$root/build-sanitize" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"
fi

if [ "${PLAKON_SKIP_FUZZ:-0}" != 1 ]; then
  "$root/scripts/fuzz.sh"
fi

# The toolkit-free core cross-compiled for Windows, its tests run under wine.
if [ "${PLAKON_SKIP_WINDOWS:-0}" != 1 ]; then
  "$root/scripts/test-windows.sh"
fi
