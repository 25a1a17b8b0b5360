#!/usr/bin/env bash
# Plakon.exe and plakon-cli.exe under wine as a Chinese-speaking Windows user meets them, in a
# wine prefix and an Xvfb display of their own:
#  - Chinese text: the prefix is given Debian's CJK fonts for the names a Chinese Windows has
#    (宋体/SimSun, 微软雅黑, 黑体, ...); the window, its dialogs, a message box and the printed
#    pages are shot into build-windows/window-test-*.png, and the PDFs' text is read back with
#    pdftotext.
#  - Names with Chinese characters and spaces, for the program folder (a copy of
#    build-windows/bin in "程序 文件\Plakon 2.10") and for every data file, report, workbook and
#    PDF: plakon-cli.exe demo/info/convert/report/export/print against the Linux build's
#    plakon-cli, and Plakon.exe's open, download, save selected, report, export and print
#    through its own window and Windows' own file dialogs (their captions are checked, their
#    filters are on the screenshots).
#  - The window's 读取仪表记录 downloads from the Linux build's instrument simulator behind the
#    prefix's COM12; the file written and the list shown are checked.
#  - The finished report and workbook open through the shell (ShellExecute, the "open" verb of
#    .docx and .xlsx): the prefix's open command records the file it is given.
# Run by scripts/test-windows.sh (the whole program's step) after windows-e2e.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-desktop.sh"
bin="$root/build-windows/bin"
cli="$root/build/bin/plakon-cli"
shots="$root/build-windows"
"$root/scripts/setup.sh" wine wine64 xvfb xauth xdotool xclip imagemagick poppler-utils python3 \
  fonts-noto-cjk fonts-arphic-uming g++-mingw-w64-x86-64-posix
for f in "$bin/plakon-cli.exe" "$bin/Plakon.exe" "$cli"; do
  [ -x "$f" ] || { echo "windows-window-test.sh: $f is missing: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
sim_pid=
own_display=
cleanup() {
  WINEPREFIX="$work/wine" wineserver -k >/dev/null 2>&1 || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
say() { echo "windows-window-test.sh: $*"; }
fail() {
  echo "windows-window-test.sh: FAILED: $*" >&2
  [ -n "$own_display" ] && import -window root "$shots/window-test-failed.png" 2>/dev/null &&
    echo "windows-window-test.sh: the screen at the failure: $shots/window-test-failed.png" >&2
  exit 1
}
# The Windows name of a file here (wine's drive Z: is the root folder).
win() { echo "Z:$(echo "$1" | tr / '\\')"; }

unset QT_QPA_PLATFORM  # the Windows platform, as on a Windows desktop
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >"$work/wineboot.log" 2>&1 && wineserver -w ||
  { tail -n 20 "$work/wineboot.log" >&2; fail "the wine prefix could not be made"; }

# Chinese text as a Chinese Windows shows it.
chinese_fonts

# The shell's "open" of a report and a workbook: a stand-in program that records its command line.
x86_64-w64-mingw32-gcc-posix -municode -O2 -o "$work/open-recorder.exe" \
  "$root/tests/support/shell-open-recorder.c" || fail "the stand-in program did not build"
export PLAKON_OPEN_RECORD="$work/opened.txt"
python3 - "$work/open.reg" "$(win "$work/open-recorder.exe")" <<'EOF'
import sys
program = sys.argv[2].replace("\\", "\\\\")
lines = ["Windows Registry Editor Version 5.00", ""]
for ext, kind in ((".docx", "Plakon.TestDocument"), (".xlsx", "Plakon.TestWorkbook")):
    lines += [r"[HKEY_CLASSES_ROOT\%s]" % ext, '@="%s"' % kind, "",
              r"[HKEY_CLASSES_ROOT\%s\shell\open\command]" % kind,
              '@="\\"%s\\" \\"%%1\\""' % program, ""]
open(sys.argv[1], "w", encoding="utf-16").write("\r\n".join(lines) + "\r\n")
EOF
wine regedit /S "$(win "$work/open.reg")" >/dev/null 2>&1 || fail "the open commands could not be set"
wineserver -w

start_display
own_display=$DISPLAY

# ---- plakon-cli.exe on names with Chinese characters and spaces, beside the Linux build ----
data="$work/检测 数据"
mkdir -p "$data/linux" "$data/windows"
both() { # <name> <arguments...>: in data/linux and data/windows; outputs to <name>.out/.err
  local name=$1 status_l status_w
  shift
  status_l=0
  (cd "$data/linux" && "$cli" "$@" >"$name.out" 2>"$name.err") || status_l=$?
  status_w=0
  (cd "$data/windows" && wine "$bin/plakon-cli.exe" "$@" >"$name.out" 2>"$name.err") ||
    status_w=$?
  if [ "$status_l" != 0 ] || [ "$status_w" != 0 ]; then
    cat "$data/linux/$name.err" "$data/windows/$name.err" >&2
    fail "plakon-cli $* ended with status $status_l on Linux and $status_w on Windows"
  fi
}
same() { # <file>: the same bytes on both sides
  [ -f "$data/windows/$1" ] || fail "plakon-cli.exe wrote no '$1'"
  cmp -s "$data/linux/$1" "$data/windows/$1" || fail "'$1' differs between Linux and Windows"
}
both demo demo "楼板 测厚.TKD"
same "楼板 测厚.TKD"
both info info "楼板 测厚.TKD"
same info.out
both convert convert "楼板 测厚.TKD" "转换 后.TKD"
same "转换 后.TKD"
printf '%s' '{"project_name": "滨江 花园", "test_date": "2026-03-01", "start_date": "2026-02-27"}' \
  | tee "$data/linux/参数 文件.json" >"$data/windows/参数 文件.json"
both report report "楼板 测厚.TKD" --params "参数 文件.json" "检测 报告.docx" --components 1,3 \
  --date 2026-03-02
both export export "楼板 测厚.TKD" --xlsx "测点 表格.xlsx" --csv "测点 表格.csv" --components 2
same "测点 表格.csv"
both print print "楼板 测厚.TKD" --pdf "打印 页面.pdf" --components 1,2
python3 "$root/scripts/compare_office.py" "$data/linux/检测 报告.docx" "$data/windows/检测 报告.docx" ||
  fail "the reports differ"
python3 "$root/scripts/compare_office.py" "$data/linux/测点 表格.xlsx" "$data/windows/测点 表格.xlsx" ||
  fail "the workbooks differ"
for side in linux windows; do
  pdftotext "$data/$side/打印 页面.pdf" - | tr -s '[:space:]' ' ' >"$data/$side/pages.txt"
done
same pages.txt
grep -q "测量数据结果 构件名" "$data/windows/pages.txt" || fail "the printed pages hold no Chinese text"
pdffonts "$data/windows/打印 页面.pdf" >"$work/cli-fonts.txt"
grep -qE 'UMing|CJK' "$work/cli-fonts.txt" || fail "plakon-cli.exe's PDF has no CJK font: $(cat "$work/cli-fonts.txt")"
say "plakon-cli.exe print: the PDF's fonts: $(tail -n +3 "$work/cli-fonts.txt" | awk '{print $1}' | sort -u | tr '\n' ' ')"
# Each name exactly as given: nothing written under another spelling.
(cd "$data/windows" && ls) >"$work/names.txt"
for name in "楼板 测厚.TKD" "转换 后.TKD" "检测 报告.docx" "测点 表格.xlsx" "测点 表格.csv" "打印 页面.pdf"; do
  grep -qxF "$name" "$work/names.txt" || fail "plakon-cli.exe did not write '$name' ($(tr '\n' ' ' <"$work/names.txt"))"
done
say "plakon-cli.exe demo, info, convert, report, export and print --pdf with Chinese names and spaces: the same files as on Linux"

# ---- Plakon.exe from a program folder with Chinese characters and spaces ----
program="$work/程序 文件/Plakon 2.10"
mkdir -p "$program"
# What an installed copy holds (the tests built beside them stay behind).
for f in "$bin"/Plakon.exe "$bin"/Update.exe "$bin"/plakon-cli.exe "$bin"/*.dll \
  "$bin"/Template.docx "$bin"/platforms "$bin"/styles "$bin"/imageformats "$bin"/translations; do
  if [ -e "$f" ]; then cp -a "$f" "$program/"; fi
done

# The instrument: the Linux build's simulator on a pseudo-terminal, which is the prefix's COM12.
"$cli" demo "$work/records.TKD" >/dev/null
"$cli" simulate serial "$work/records.TKD" --ports-dir "$work/ports" --com 12 --baud 0 \
  --for 600 >"$work/simulator.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ -L "$work/ports/COM12" ] && break
  sleep 0.1
done
[ -L "$work/ports/COM12" ] || fail "the instrument simulator did not start ($(cat "$work/simulator.log"))"
ln -sfn "$(readlink "$work/ports/COM12")" "$WINEPREFIX/dosdevices/com12"

# ---- driving the window as a user does, on a display without a window manager ----
shots_taken=()
shot() { # <name>: the whole screen into build-windows/window-test-<name>.png
  import -window root "$shots/window-test-$1.png"
  shots_taken+=("window-test-$1.png")
}
visible() { xdotool search --onlyvisible --class . 2>/dev/null || true; }
new_window() { # <windows already there> [seconds]: a window that came up since
  local w
  for _ in $(seq $((${2:-30} * 4))); do
    w=$(visible | grep -vxF -f <(echo "$1") | tail -n 1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.25
  done
  return 1
}
gone() { # <window> [seconds]
  for _ in $(seq $((${2:-30} * 4))); do
    visible | grep -qxF "$1" || return 0
    sleep 0.25
  done
  return 1
}
keys() { xdotool key --delay 150 "$@"; sleep 0.5; }
# Clicks the list's first row (at the window's size as it opens on this screen): the list gets
# the keyboard, and Shift+Tab goes from there over the four requirement edits and round to the
# command buttons from the last one: 清除信息, 保存, 系统设置, 打印设置, 打印预览, 生成报告,
# 读取仪表记录, 打开文件. (The grid keeps Tab for its cells.)
focus_list() {
  xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  xdotool mousemove --window "$window" 113 210 click 1
  sleep 0.5
}
button() { # <Shift+Tabs from the list>: presses that button
  focus_list
  keys $(for _ in $(seq "$1"); do echo shift+Tab; done) space
}
# Answers Windows' file dialog, which came up over the windows given, with a name: pasted, as
# typing characters the keyboard lacks is not what users do either; then waits for it to go.
answer_dialog() { # <windows before> <caption or ""> <Windows path> <screenshot name or "">
  local dialog title
  dialog=$(new_window "$1") || fail "no file dialog came up for '$3'"
  sleep 1.5
  title=$(xdotool getwindowname "$dialog" 2>/dev/null || true)
  [ -z "$2" ] || [ "$title" = "$2" ] || fail "the file dialog for '$3' is captioned '$title', not '$2'"
  [ -n "$4" ] && shot "$4"
  printf '%s' "$3" | xclip -selection clipboard 2>/dev/null
  xdotool windowfocus --sync "$dialog" >/dev/null 2>&1 || true
  keys End shift+Home Delete ctrl+v Return
  gone "$dialog" || fail "the file dialog did not take '$3'"
}
wait_for_file() { # <path> [seconds]
  for _ in $(seq $((${2:-30} * 4))); do
    [ -s "$1" ] && return 0
    sleep 0.25
  done
  return 1
}
caption_is() { # <expected caption> [seconds]
  local c=
  for _ in $(seq $((${2:-30} * 4))); do
    c=$(xdotool getwindowname "$window" 2>/dev/null) && [ "$c" = "$1" ] && return 0
    sleep 0.25
  done
  fail "the caption is '$c', not '$1'"
}
caption() { echo "TM-60系列vadazaduziriraV2.10 - $(win "$1")"; }

# The window with a data file named on its command line, as a double click gives it.
first="$data/windows/楼板 测厚.TKD"
(cd "$work" && wine "$program/Plakon.exe" "$(win "$first")" >"$work/plakon.log" 2>&1 &)
for _ in $(seq 240); do
  window=$(xdotool search --onlyvisible --name "^TM-60" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.25
done
[ -n "$window" ] || { cat "$work/plakon.log" >&2; fail "Plakon.exe showed no window within a minute"; }
caption_is "$(caption "$first")"
sleep 2
shot open
say "Plakon.exe from '$(win "$program")' with '$(win "$first")': caption '$(xdotool getwindowname "$window")' (window-test-open.png)"

# ---- 读取仪表记录: the simulator behind COM12 ----
downloaded="$data/windows/仪表 记录.TKD"
before=$(visible)
button 11
answer_dialog "$before" 另存为 "$(win "$downloaded")" dialog-download
caption_is "$(caption "$downloaded")" 60
sleep 2
shot download
"$cli" info "$downloaded" >"$work/downloaded.json" || fail "the downloaded file cannot be read"
"$cli" info "$work/records.TKD" >"$work/records.json"
python3 - "$work/records.json" "$work/downloaded.json" <<'PY' || fail "the download differs from the instrument's records"
import json, sys
want, got = (json.load(open(p))["components"] for p in sys.argv[1:])
assert len(got) == len(want) > 1, "count"
assert [c["points"] for c in got] == [c["points"] for c in want], "points"
PY
say "读取仪表记录: the records of the instrument behind COM12 in '$(win "$downloaded")', the list shown with them (window-test-dialog-download.png, window-test-download.png)"

# ---- 打开文件 (Ctrl+O), back to the first file ----
focus_list
before=$(visible)
keys ctrl+o
answer_dialog "$before" 打开 "$(win "$first")" dialog-open
caption_is "$(caption "$first")"
say "打开文件 (Ctrl+O): '$(win "$first")' (window-test-dialog-open.png)"

# A finished workbook or report goes to the shell's "open", which started the program registered
# for it with the file's whole name (the stand-in records it); waits for that, up to 30 s.
opened_by_shell() { # <file>
  for _ in $(seq 120); do
    grep -qF "\"$(win "$1")\"" "$PLAKON_OPEN_RECORD" 2>/dev/null && { sleep 1; return 0; }
    sleep 0.25
  done
  fail "the shell did not open '$(win "$1")' ($(cat "$PLAKON_OPEN_RECORD" 2>/dev/null))"
}

# ---- the list's menu (Shift+F10): 另存选中构件 and 导出Excel表格… ----
menu_entry() { # <entry number from the top>
  focus_list
  keys shift+F10
  keys $(for _ in $(seq "$1"); do echo Down; done) Return
}
selected="$data/windows/选中的 构件.TKD"
before=$(visible)
menu_entry 3
answer_dialog "$before" 另存为 "$(win "$selected")" ""
wait_for_file "$selected" || fail "另存选中构件 wrote no '$(win "$selected")'"
"$cli" info "$selected" | grep -q '"count": 1,' || fail "另存选中构件 did not write the selected component"
say "另存选中构件: '$(win "$selected")' holds the selected component"

workbook="$data/windows/测点 表格 (窗口).xlsx"
before=$(visible)
menu_entry 4
answer_dialog "$before" 另存为 "$(win "$workbook")" dialog-export
wait_for_file "$workbook" 60 || fail "导出Excel表格 wrote no '$(win "$workbook")'"
# The export has ended once it has handed the workbook to the shell: only then the next command.
opened_by_shell "$workbook"
say "导出Excel表格: '$(win "$workbook")' (window-test-dialog-export.png)"

# ---- 生成报告: its parameters (OK), then the report's name ----
report="$data/windows/检测 报告 (窗口).docx"
before=$(visible)
button 10
params=$(new_window "$before") || fail "the report parameters did not come up"
[ "$(xdotool getwindowname "$params")" = "设置报告参数" ] ||
  fail "the report parameters are captioned '$(xdotool getwindowname "$params")'"
sleep 1
shot dialog-report
before=$(visible)
keys Return
answer_dialog "$before" 另存为 "$(win "$report")" ""
wait_for_file "$report" 60 || fail "生成报告 wrote no '$(win "$report")'"
say "生成报告: '$(win "$report")' (window-test-dialog-report.png)"

opened_by_shell "$report"
say "ShellExecute's open started the program registered for .xlsx and .docx with:"
sed 's/^/    /' "$PLAKON_OPEN_RECORD"

# ---- 打印预览, then Ctrl+P: where no printer is installed, a PDF file ----
pdf="$data/windows/打印 页面 (窗口).pdf"
before=$(visible)
button 9
preview=$(new_window "$before") || fail "the print preview did not come up"
case "$(xdotool getwindowname "$preview")" in
  *"(打印预览)") ;;
  *) fail "the print preview is captioned '$(xdotool getwindowname "$preview")'" ;;
esac
# Maximised without a window manager it keeps no sensible size: it is given the screen.
xdotool windowmove "$preview" 0 0 windowsize "$preview" 1280 1024
sleep 3
shot preview
before=$(visible)
xdotool windowfocus --sync "$preview" >/dev/null 2>&1 || true
keys ctrl+p
answer_dialog "$before" "" "$(win "$pdf")" ""
wait_for_file "$pdf" 60 || fail "the preview's print wrote no '$(win "$pdf")'"
gone "$preview" || fail "the print preview stayed open after printing"
pdftotext "$pdf" - | tr -s '[:space:]' ' ' >"$work/window-pages.txt"
grep -q "测量数据结果 构件名" "$work/window-pages.txt" || fail "the window's PDF holds no Chinese text"
pdffonts "$pdf" >"$work/window-fonts.txt"
grep -qE 'UMing|CJK' "$work/window-fonts.txt" || fail "the window's PDF has no CJK font: $(cat "$work/window-fonts.txt")"
pdftoppm -png -r 70 -f 1 -l 1 "$pdf" "$work/page"
cp "$work"/page-*1.png "$shots/window-test-printed-page.png"
shots_taken+=(window-test-printed-page.png)
say "打印预览 → Ctrl+P: '$(win "$pdf")' (window-test-preview.png, window-test-printed-page.png);"
say "  its text: $(cut -c1-90 "$work/window-pages.txt")…; its fonts: $(tail -n +3 "$work/window-fonts.txt" | awk '{print $1}' | sort -u | tr '\n' ' ')"

# ---- a message box: a report is no data file ----
focus_list
before=$(visible)
keys ctrl+o
answer_dialog "$before" 打开 "$(win "$report")" ""
box=$(new_window "$before") || fail "no message box for a file that is no data file"
[ "$(xdotool getwindowname "$box")" = "提示" ] || fail "the message box is captioned '$(xdotool getwindowname "$box")'"
sleep 1
shot message-box
xdotool windowfocus --sync "$box" >/dev/null 2>&1 || true
keys Return
gone "$box" || fail "the message box did not close"
caption_is "$(caption "$first")"
say "a report opened as data: the message box '提示' (window-test-message-box.png), the data still open"

# ---- closed as a user closes it (Alt+F4: the window's close, with its save prompt) ----
focus_list
keys alt+F4
gone "$window" 30 || fail "Plakon.exe did not close"
for _ in $(seq 40); do
  pgrep -f "$program/Plakon.exe" >/dev/null || break
  sleep 0.25
done
pgrep -f "$program/Plakon.exe" >/dev/null && fail "Plakon.exe is still running after its window closed"
say "screenshots in build-windows/: ${shots_taken[*]}"
