#!/usr/bin/env bash
# Installs the USB instrument's udev rule into /etc/udev/rules.d, so that Plakon opens the
# instrument without root, and has udev read it now when udev runs. Run it as root (a user
# with sudo: sudo scripts/install-udev-rule.sh); then plug the instrument in again.
# Where no udev daemon runs (a container, a system booting without udev), the rule is installed
# all the same and takes effect when udev next starts; that is no failure.
# PLAKON_UDEV_ROOT installs under that folder instead of / (the tests use it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=60-plakon-tm60.rules
rule="$root/packaging/udev/$name"
dir="${PLAKON_UDEV_ROOT:-}/etc/udev/rules.d"
me=install-udev-rule.sh

if [ ! -r "$rule" ]; then
  echo "$me: the rule $rule is missing from this copy of Plakon." >&2
  exit 1
fi
if ! mkdir -p "$dir" 2>/dev/null || ! install -m 0644 "$rule" "$dir/$name" 2>/dev/null; then
  hint=""
  [ "$(id -u)" -ne 0 ] && hint=" (it needs root: run it with sudo)"
  echo "$me: could not copy $name into $dir$hint." >&2
  exit 1
fi
echo "Installed $dir/$name."

if ! command -v udevadm >/dev/null 2>&1 || ! udevadm control --ping --timeout=10 >/dev/null 2>&1; then
  echo "udev is not running here, so the rule takes effect when udev next starts (at the next boot)."
  exit 0
fi
if ! udevadm control --reload-rules; then
  echo "$me: udev runs but did not reload its rules ('udevadm control --reload-rules' failed)." >&2
  exit 1
fi
# An instrument already plugged in gets its permissions now.
if ! udevadm trigger --subsystem-match=usb --action=add; then
  echo "$me: udev reloaded the rule but 'udevadm trigger' failed: plug the instrument in again." >&2
  exit 1
fi
echo "udev has reloaded its rules; plug the instrument in again."
