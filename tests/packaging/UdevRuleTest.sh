#!/usr/bin/env bash
# scripts/install-udev-rule.sh under a temporary root folder, against a stand-in udevadm that
# plays a running udev, no udev daemon, or a udev that refuses to reload.
set -euo pipefail
source_dir=$1
script="$source_dir/scripts/install-udev-rule.sh"
rule="$source_dir/packaging/udev/60-plakon-tm60.rules"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$tmp/bin"
cat >"$tmp/bin/udevadm" <<'FAKE'
#!/bin/sh
echo "$*" >>"$UDEV_LOG"
case "$UDEV_STATE:$*" in
  down:*) echo "Failed to connect to udev daemon" >&2; exit 1 ;;
  noreload:*--reload-rules*) exit 1 ;;
esac
exit 0
FAKE
chmod +x "$tmp/bin/udevadm"
export PATH="$tmp/bin:$PATH" UDEV_LOG="$tmp/udevadm.log"

# Runs the script as a state of udev and a root folder; leaves its output in $tmp/out.
run() {
  : >"$UDEV_LOG"
  status=0
  UDEV_STATE=$1 PLAKON_UDEV_ROOT=$2 "$script" >"$tmp/out" 2>&1 || status=$?
}
installed="etc/udev/rules.d/60-plakon-tm60.rules"

# No udev daemon (a container): the rule is installed, the run succeeds and says why nothing
# was reloaded, and the folders are made.
run down "$tmp/a"
[ $status -eq 0 ] || fail "without udev: status $status: $(cat "$tmp/out")"
cmp -s "$rule" "$tmp/a/$installed" || fail "without udev: the rule is not installed"
[ "$(stat -c %a "$tmp/a/$installed")" = 644 ] || fail "the rule is not readable by udev"
grep -q 'udev is not running' "$tmp/out" || fail "without udev: no word why: $(cat "$tmp/out")"
grep -q -- '--reload-rules' "$UDEV_LOG" && fail "without udev: tried to reload"

# udev runs: it reloads its rules and replays the USB devices; a second run replaces the rule.
echo stale >"$tmp/a/$installed"
run running "$tmp/a"
[ $status -eq 0 ] || fail "with udev: status $status: $(cat "$tmp/out")"
cmp -s "$rule" "$tmp/a/$installed" || fail "with udev: an older rule is not replaced"
grep -q -- '--reload-rules' "$UDEV_LOG" || fail "with udev: the rules are not reloaded"
grep -q -- 'trigger.*--subsystem-match=usb' "$UDEV_LOG" || fail "with udev: no trigger"

# udev runs but refuses to reload: a failure, named.
run noreload "$tmp/b"
[ $status -eq 1 ] || fail "a failed reload ends with status $status"
grep -q 'did not reload' "$tmp/out" || fail "a failed reload is not named: $(cat "$tmp/out")"

# The rule cannot be copied (the folder cannot be made): a failure, named, before any udevadm.
touch "$tmp/file"
run running "$tmp/file"
[ $status -eq 1 ] || fail "a failed copy ends with status $status"
grep -q 'could not copy' "$tmp/out" || fail "a failed copy is not named: $(cat "$tmp/out")"
[ -s "$UDEV_LOG" ] && fail "udevadm was called after a failed copy"
echo "4 passed, 0 failed"
