#!/usr/bin/env bash
# Cross-compiles the toolkit-free core (platform, model, data files, settings) and its tests for
# 64-bit Windows with MinGW-w64 in build-windows/ and runs the tests under wine.
# Installs what is missing first: the cross compiler, wine and GoogleTest's sources.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${PLAKON_JOBS:-2}
build="$root/build-windows"

"$root/scripts/setup.sh" g++-mingw-w64-x86-64-posix wine64 googletest

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DPLAKON_GUI=OFF -DPLAKON_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build "$build" -j "$jobs"

# A wine of its own inside the build folder, quiet; the first start sets it up (a minute or so).
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs"
wineserver -k >/dev/null 2>&1 || true
