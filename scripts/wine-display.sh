# Sourced by the scripts that run Windows programs under wine. start_display starts an Xvfb
# display of their own (its process in xvfb_pid, for the caller's clean-up; its log in $work)
# and exports DISPLAY; a display that does not come up ends the script through its fail.
start_display() {
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start ($(cat "$work/xvfb.log"))"
  export DISPLAY=":$(cat "$work/display")"
}
