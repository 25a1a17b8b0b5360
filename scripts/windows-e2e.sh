#!/usr/bin/env bash
# The Windows programs of build-windows/bin used as a user uses them, under wine:
#  - plakon-cli.exe beside the Linux build's plakon-cli on the same inputs: demo, info,
#    convert, report, export, print --pdf. Data files, CSV and info output must be byte for byte
#    the same, the report and the workbook the same parts with the same texts, the PDF the same
#    text (pdftotext).
#  - Plakon.exe on an Xvfb display with a data file on its command line, in a wine prefix of its
#    own: its caption must name the file by its Windows path, and a screenshot of the window
#    (build-windows/plakon-window.png) must show the component list.
# Run by scripts/test-windows.sh (the whole program's step) after it built both builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-desktop.sh"
bin="$root/build-windows/bin"
cli="$root/build/bin/plakon-cli"
"$root/scripts/setup.sh" wine wine64 xvfb xauth xdotool imagemagick poppler-utils python3
for f in "$bin/plakon-cli.exe" "$bin/Plakon.exe" "$cli"; do
  [ -x "$f" ] || { echo "windows-e2e.sh: $f is missing: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  WINEPREFIX="$work/wine" wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "windows-e2e.sh: FAILED: $*" >&2
  exit 1
}

# The Windows programs take the Windows platform, as on a Windows desktop.
unset QT_QPA_PLATFORM

# A wine prefix of its own, so nothing of an earlier run or of the tests' prefix leaks in.
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >"$work/wineboot.log" 2>&1 && wineserver -w ||
  { tail -n 20 "$work/wineboot.log" >&2; fail "the wine prefix could not be made"; }

# A display of its own: for Plakon.exe's window, and plakon-cli.exe prints with the Windows
# platform, as it does on a Windows desktop.
start_display

# The same command in two folders: linux/ with the Linux build, windows/ with the Windows one.
mkdir -p "$work/linux" "$work/windows"
both() { # <name> <arguments...>: the outputs go to <side>/<name>.out and .err
  local name=$1 status_l status_w
  shift
  status_l=0
  (cd "$work/linux" && "$cli" "$@" >"$name.out" 2>"$name.err") || status_l=$?
  status_w=0
  (cd "$work/windows" && wine "$bin/plakon-cli.exe" "$@" >"$name.out" 2>"$name.err") || status_w=$?
  if [ "$status_l" != 0 ] || [ "$status_w" != 0 ]; then
    cat "$work/linux/$name.err" "$work/windows/$name.err" >&2
    fail "plakon-cli $* ended with status $status_l on Linux and $status_w on Windows"
  fi
}
same_bytes() { # <file>
  cmp "$work/linux/$1" "$work/windows/$1" || fail "$1 differs between Linux and Windows"
  echo "windows-e2e.sh: $1: the same bytes"
}

# A name with a space (scripts/windows-window-test.sh gives the commands Chinese names).
data="demo data.TKD"
both demo demo "$data"
same_bytes "$data"
both info info "$data"
same_bytes info.out
both convert convert "$data" converted.TKD
same_bytes converted.TKD
printf '%s' '{"report_number": "BG-001", "project_name": "滨江花园", "client": "某置业有限公司",
  "test_date": "2026-03-01", "start_date": "2026-02-27"}' >"$work/params.json"
cp "$work/params.json" "$work/linux/" && cp "$work/params.json" "$work/windows/"
both report report "$data" --params params.json report.docx --components 1,3,5 \
  --date 2026-03-02
both export export "$data" --xlsx book.xlsx --csv book.csv --components 2,4
same_bytes book.csv
both print print "$data" --pdf pages.pdf --components 1,2
python3 "$root/scripts/compare_office.py" "$work/linux/report.docx" "$work/windows/report.docx" ||
  fail "the reports differ"
python3 "$root/scripts/compare_office.py" "$work/linux/book.xlsx" "$work/windows/book.xlsx" ||
  fail "the workbooks differ"
# The same words in the same order; where each stands depends on the fonts of each system.
for side in linux windows; do
  pdftotext "$work/$side/pages.pdf" - | tr -s '[:space:]' ' ' >"$work/$side/pages.txt"
done
[ "$(wc -w <"$work/linux/pages.txt")" -gt 20 ] || fail "the Linux PDF holds no text"
same_bytes pages.txt

# Plakon.exe with a data file on its command line. A lock that an earlier run left beside it
# was made in another wine prefix, which Qt takes for another computer: a Plakon running there.
rm -f "$bin/Plakon.lock"
cp "$work/linux/$data" "$work/window.TKD"
windows_path="Z:$(echo "$work/window.TKD" | tr / '\\')"
(cd "$work" && wine "$bin/Plakon.exe" "$windows_path" >"$work/plakon.log" 2>&1 &)
window=
for _ in $(seq 120); do
  window=$(xdotool search --onlyvisible --name "^TM-60" 2>/dev/null | head -n 1) && [ -n "$window" ] &&
    break
  sleep 0.5
done
[ -n "$window" ] || { cat "$work/plakon.log" >&2; fail "Plakon.exe showed no window within a minute"; }
sleep 3  # the list fills after the window shows
caption=$(xdotool getwindowname "$window")
expected="TM-60系列vadazaduziriraV2.10 - $windows_path"
[ "$caption" = "$expected" ] || fail "the caption is '$caption', not '$expected'"
echo "windows-e2e.sh: Plakon.exe's caption: $caption"
import -window root "$root/build-windows/plakon-window.png"
echo "windows-e2e.sh: the window is in build-windows/plakon-window.png"
xdotool windowclose "$window" 2>/dev/null || true
