#!/usr/bin/env bash
# Cross-compiles for 64-bit Windows with MinGW-w64 in build-windows/ and runs the tests under
# wine, the serial link against the Linux build's instrument simulator behind wine's COM12.
# Installs what is missing first: the cross compiler, wine and GoogleTest's sources.
#
# By default the whole project (Plakon.exe, plakon-cli.exe, Update.exe and every test, against
# the libraries of scripts/windows-toolchain.sh, which it builds the first time and reuses
# after); it runs the tests under wine, then scripts/windows-e2e.sh: plakon-cli.exe against the Linux
# plakon-cli, and Plakon.exe's window on an Xvfb display; scripts/windows-installer-test.sh:
# the installer (scripts/package-windows.sh) installed, used and uninstalled;
# scripts/windows-update-test.sh: Update.exe installing signed releases into an installed copy;
# and scripts/windows-window-test.sh: Chinese text and names, the download and the shell's open
# through the window. PLAKON_WINDOWS_FULL=0 builds and tests only the toolkit-free core
# (platform, model, data files, settings, the instrument link without libusb, the updater
# without libcurl): a few minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${PLAKON_JOBS:-2}
build="$root/build-windows"
full=${PLAKON_WINDOWS_FULL:-1}
t0=$(date +%s)

# Debian's wine package puts wine, wineboot and wineserver on the PATH; wine64 alone does not.
"$root/scripts/setup.sh" g++-mingw-w64-x86-64-posix wine wine64 googletest
for tool in wine wineboot wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "test-windows.sh: '$tool' is not on the PATH although Debian's wine package is installed." >&2
    exit 1
  fi
done

if [ "$full" = 1 ]; then
  prefix=$("$root/scripts/windows-toolchain.sh" | tail -n 1)
  echo "test-windows.sh: the toolchain took $(($(date +%s) - t0)) s"
  config=(-DPLAKON_GUI=ON -DPLAKON_WINDOWS_PREFIX="$prefix")
  # Another prefix (a changed recipe) is configured afresh: CMake keeps what it found in the
  # old one (pkg-config's answers, Qt's packages).
  if ! grep -qxF "PLAKON_WINDOWS_PREFIX:UNINITIALIZED=$prefix" "$build/CMakeCache.txt" 2>/dev/null &&
    ! grep -qxF "PLAKON_WINDOWS_PREFIX:PATH=$prefix" "$build/CMakeCache.txt" 2>/dev/null; then
    rm -f "$build/CMakeCache.txt"
  fi
else
  config=(-DPLAKON_GUI=OFF -UPLAKON_WINDOWS_PREFIX)
fi
t1=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  "${config[@]}" -DPLAKON_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build "$build" -j "$jobs"
echo "test-windows.sh: the Windows build took $(($(date +%s) - t1)) s"

# A wine of its own inside the build folder, quiet; the first start sets it up (a minute or so).
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  if ! wineboot --init >"$build/wineboot.log" 2>&1 || ! wineserver -w ||
    [ ! -d "$WINEPREFIX/dosdevices" ]; then
    tail -n 20 "$build/wineboot.log" >&2
    echo "test-windows.sh: the wine prefix $WINEPREFIX could not be made (wineboot --init failed; log: $build/wineboot.log)." >&2
    rm -rf "$WINEPREFIX"
    exit 1
  fi
fi

# The serial link test talks to a simulated instrument through a real COM port of wine: the
# Linux build's simulator plays it on a pseudo-terminal, and wine's COM12 is that terminal.
# The same Linux plakon-cli also stands beside the Windows one in the end-to-end checks: it is
# brought up to date (with the report template it reads), not only built when missing.
cli="$root/build/bin/plakon-cli"
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
fi
cmake --build "$root/build" -j "$jobs" --target plakon-cli report_template
sim_dir=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -f "$WINEPREFIX/dosdevices/com12"
  rm -rf "$sim_dir"
}
trap cleanup EXIT
"$cli" demo "$sim_dir/records.TKD" >/dev/null
"$cli" simulate serial "$sim_dir/records.TKD" --ports-dir "$sim_dir/ports" --com 12 --for 1800 \
  >"$sim_dir/simulator.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ -L "$sim_dir/ports/COM12" ] && break
  sleep 0.1
done
if [ ! -L "$sim_dir/ports/COM12" ]; then
  cat "$sim_dir/simulator.log" >&2
  echo "test-windows.sh: the instrument simulator did not start" >&2
  exit 1
fi
ln -sfn "$(readlink "$sim_dir/ports/COM12")" "$WINEPREFIX/dosdevices/com12"
export PLAKON_TEST_COM=12
PLAKON_TEST_RECORDS="Z:$(echo "$sim_dir/records.TKD" | tr / '\\')"
export PLAKON_TEST_RECORDS

# wine hides the host's QT_* variables from Windows programs, so the Qt settings of the tests
# live in the prefix's own environment (its registry): Qt's offscreen platform, as on Linux, with
# its fonts read from one folder on Windows: the fonts the Linux tests use, gathered there by link.
if [ "$full" = 1 ]; then
  mkdir -p "$build/fonts"
  find /usr/share/fonts \( -name '*.ttf' -o -name '*.ttc' -o -name '*.otf' \) \
    -exec ln -sf {} "$build/fonts/" \;
  if ! wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d offscreen /f >/dev/null 2>&1 ||
    ! wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ \
      /d "Z:$(echo "$build/fonts" | tr / '\\')" /f >/dev/null 2>&1; then
    echo "test-windows.sh: the Qt settings could not be written to the registry of $WINEPREFIX" >&2
    exit 1
  fi
  wineserver -w
fi
t2=$(date +%s)
ctest --test-dir "$build" --output-on-failure -j "$jobs"
echo "test-windows.sh: the tests under wine took $(($(date +%s) - t2)) s"
wineserver -k >/dev/null 2>&1 || true
if [ "$full" = 1 ]; then
  t3=$(date +%s)
  "$root/scripts/windows-e2e.sh"
  echo "test-windows.sh: plakon-cli.exe and Plakon.exe end to end took $(($(date +%s) - t3)) s"
  t4=$(date +%s)
  "$root/scripts/windows-installer-test.sh"
  echo "test-windows.sh: the installer, installed and uninstalled, took $(($(date +%s) - t4)) s"
  t5=$(date +%s)
  # Into the copy that the installer, made just before, installs: as a user's copy is updated.
  PLAKON_UPDATE_TEST_INSTALLER=${PLAKON_UPDATE_TEST_INSTALLER-$build/Plakon-setup.exe} \
    "$root/scripts/windows-update-test.sh"
  echo "test-windows.sh: Update.exe end to end took $(($(date +%s) - t5)) s"
  t6=$(date +%s)
  "$root/scripts/windows-window-test.sh"
  echo "test-windows.sh: the window with Chinese text, names and the instrument took $(($(date +%s) - t6)) s"
fi
