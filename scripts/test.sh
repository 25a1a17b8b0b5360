#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds the
# toolkit-free core once more with AddressSanitizer and UndefinedBehaviorSanitizer and runs its tests;
# then runs the fuzz targets for a short while; last the whole program built for Windows and
# tested under wine (PLAKON_WINDOWS_FULL=0: the toolkit-free core only).
# A failure ends the run and names the step that failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
step=""
trap 'status=$?; echo "test.sh: failed at: $step (exit status $status)" >&2' ERR
jobs=${PLAKON_JOBS:-2}
export QT_QPA_PLATFORM=offscreen

step="installing the Debian packages (scripts/setup.sh)"
"$root/scripts/setup.sh"

step="configuring build/"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
step="building build/"
cmake --build "$root/build" -j "$jobs"
step="the tests of build/ (ctest)"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

if [ "${PLAKON_SKIP_SANITIZE:-0}" != 1 ]; then
  step="configuring build-sanitize/"
  cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DPLAKON_SANITIZE=ON -DPLAKON_GUI=OFF \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
  step="building build-sanitize/"
  cmake --build "$root/build-sanitize" -j "$jobs"
  step="the sanitizer tests of build-sanitize/ (ctest)"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"
fi

if [ "${PLAKON_SKIP_FUZZ:-0}" != 1 ]; then
  step="fuzzing (scripts/fuzz.sh)"
  "$root/scripts/fuzz.sh"
fi

# The whole program (PLAKON_WINDOWS_FULL=0: the core) cross-compiled for Windows, its tests,
# the installer, the updater and the window run under wine.
if [ "${PLAKON_SKIP_WINDOWS:-0}" != 1 ]; then
  step="the Windows build and its tests under wine (scripts/test-windows.sh)"
  "$root/scripts/test-windows.sh"
fi
