#!/usr/bin/env bash
# Installs what is missing, builds, and starts Plakon.
# Without a display the program is served over VNC (Qt's vnc platform) and the address is printed.
# A failure before the start names the step that failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
step=""
trap 'status=$?; echo "start.sh: failed at: $step (exit status $status)" >&2' ERR
step="installing the Debian packages (scripts/setup.sh)"
"$root/scripts/setup.sh"
# An optimised build of its own: the test command's build/ is configured with the tests, and
# sharing one folder would make each command rebuild everything the other one built.
step="configuring build-release/"
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLAKON_TESTS=OFF >/dev/null
step="building build-release/"
cmake --build "$root/build-release" -j "${PLAKON_JOBS:-2}"
exe="$root/build-release/bin/Plakon"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  port=${PLAKON_VNC_PORT:-5900}
  echo "No display found: Plakon is served over VNC at 127.0.0.1:$port (connect a VNC viewer there; Ctrl+C ends it)."
  exec env QT_QPA_PLATFORM="vnc:size=1280x800:port=$port" "$exe" "$@"
fi
exec "$exe" "$@"
