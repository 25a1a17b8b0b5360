#!/usr/bin/env bash
# The Windows installer as a user meets it, under wine in a prefix of its own on an Xvfb display:
#  1. scripts/package-windows.sh makes build-windows/Plakon-setup.exe (and, from a stand-in
#     folder, an "older release" 2.9 with files the current one no longer has).
#  2. The older release installs silently, then the current one over it: the older files are
#     gone, one entry in the list of programs says 2.10.
#  3. The registry holds the *.TKD and *.TKY association (icon, "open" passing the file), the
#     entry in the list of programs and, through the Start-menu folder of all users that the
#     registry names, the Start-menu entry; the programs carry the icon and version 2.10.
#  4. The installed Plakon.exe starts with a data file whose path has Chinese characters and
#     spaces: its caption names the file; Pile.ini, the working copy and the lock are in
#     %LOCALAPPDATA%\Plakon, none in the program folder.
#  5. While it runs: a second start says "程序已在运行！" and leaves the working copy alone; a
#     second data file opened through the association ("open", as a double click does) opens in
#     the running window; the installer, silent, stops with exit code 2 and changes nothing, and
#     with its window it says so and waits: once Plakon is closed, "重试" installs.
#  6. The uninstaller, silent: the program files, the Start-menu entry, the association and the
#     entry are gone; the user's data files and %LOCALAPPDATA%\Plakon stay.
# Screenshots go to build-windows/installer-*.png. Run by scripts/test-windows.sh
# (the whole program's step) after scripts/windows-e2e.sh; on its own it builds what it needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-desktop.sh"
build="$root/build-windows"
"$root/scripts/setup.sh" wine wine64 xvfb xauth xdotool imagemagick icoutils python3 \
  fonts-noto-cjk fonts-arphic-uming
t0=$(date +%s)

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  WINEPREFIX="$work/wine" wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait  # the programs started in the background, and Xvfb
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "windows-installer-test.sh: FAILED: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then
    import -window root "$build/installer-failed.png" 2>/dev/null &&
      echo "windows-installer-test.sh: the screen is in build-windows/installer-failed.png" >&2
  fi
  exit 1
}
say() {
  echo "windows-installer-test.sh: $*"
}

# 1. The installer of the build, and an older release to install it over.
rm -f "$build"/installer-*.png
"$root/scripts/package-windows.sh"
setup="$build/Plakon-setup.exe"
stage="$build/setup/stage"
mkdir -p "$work/older/styles"
printf 'the Plakon of an older release' >"$work/older/Plakon.exe"
printf 'a library the current release no longer has' >"$work/older/Obsolete.dll"
printf 'a style the current release no longer has' >"$work/older/styles/qobsolete.dll"
"$root/scripts/package-windows.sh" --stage "$work/older" --version 2.9 \
  --output "$work/Plakon-2.9-setup.exe" >/dev/null

# A wine prefix of its own, quiet; wine makes no Linux menu entries or file types from it.
# Arguments reach the programs as UTF-8.
export WINEPREFIX="$work/wine" WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=" LC_ALL=C.UTF-8
wineboot --init >"$work/wineboot.log" 2>&1 && wineserver -w ||
  { tail -n 20 "$work/wineboot.log" >&2; fail "the wine prefix could not be made"; }
start_display
# The installer speaks Chinese through Windows' own dialogs: shown as on a Chinese Windows.
chinese_fonts

winvar() { # <name>: a Windows environment variable of the prefix
  wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r\n'
}
unix() { # <Windows path>
  winepath -u "$1" 2>/dev/null
}
reg_value() { # <key> <value name, or "" for the default>: the value's data ("" when missing)
  local out
  if [ -z "$2" ]; then
    out=$(wine reg query "$1" /ve 2>/dev/null) || return 0
  else
    out=$(wine reg query "$1" /v "$2" 2>/dev/null) || return 0
  fi
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^    .*    REG_[A-Z_]*    //p' | head -n 1
}
expect_reg() { # <key> <value name> <expected data>
  local got
  got=$(reg_value "$1" "$2")
  [ "$got" = "$3" ] || fail "$1 [${2:-(default)}] is '$got', not '$3'"
}
key_gone() { # <key>
  ! wine reg query "$1" >/dev/null 2>&1 || fail "$1 is still in the registry"
}
wait_for() { # <seconds> <command...>: true once the command succeeds
  local tries=$(($1 * 4))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}
windows_named() { # <regular expression>: the visible windows whose caption matches
  xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}
in_background() { # <name> <command...>: runs it; its output goes to <name>.log, its status to
  # <name>.status when it ends
  local name=$1
  shift
  (
    status=0
    "$@" >"$work/$name.log" 2>&1 || status=$?
    echo "$status" >"$work/$name.status"
  ) 2>/dev/null &
}
# Without a window manager a window takes the keyboard when clicked (beside its text).
press() { # <window> <key>
  xdotool mousemove --window "$1" 20 20 click 1 2>/dev/null || true
  sleep 0.5
  xdotool key "$2"
}
shot() { # <name>
  import -window root "$build/installer-$1.png"
  say "screenshot build-windows/installer-$1.png"
}

program_files=$(winvar ProgramW6432)
[ -n "$program_files" ] || program_files=$(winvar ProgramFiles)
install_win="$program_files\\Plakon"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plakon'

# 2. The older release, then the current one over it.
wine "$work/Plakon-2.9-setup.exe" /S || fail "the older release did not install (status $?)"
install_dir=$(unix "$install_win")
[ -f "$install_dir/Obsolete.dll" ] || fail "the older release is not in $install_win"
expect_reg "$uninstall_key" DisplayVersion 2.9
status=0
wine "$setup" /S || status=$?
[ "$status" = 0 ] || fail "Plakon-setup.exe /S ended with status $status"
for file in Obsolete.dll styles/qobsolete.dll; do
  [ ! -e "$install_dir/$file" ] || fail "$file of the older release is still installed"
done
(cd "$stage" && find . -type f) | while IFS= read -r file; do
  cmp -s "$stage/$file" "$install_dir/$file" || fail "$file is not installed as built"
done
[ -f "$install_dir/Uninstall.exe" ] || fail "the uninstaller is missing"
expect_reg "$uninstall_key" DisplayVersion 2.10
programs=$(wine uninstaller --list 2>/dev/null | tr -d '\r' | grep -c '|||Plakon$' || true)
[ "$programs" = 1 ] || fail "the list of programs holds $programs entries named Plakon, not one"
say "the older release 2.9 was replaced by 2.10: its files are gone, one entry in the list of programs"

# 3. The registry, the Start-menu entry, the icon and the version.
exe="\"$install_win\\Plakon.exe\""
expect_reg 'HKLM\Software\Classes\.TKD' "" Plakon.DataFile
expect_reg 'HKLM\Software\Classes\.TKY' "" Plakon.DataFile
expect_reg 'HKCR\.TKD' "" Plakon.DataFile
expect_reg 'HKCR\Plakon.DataFile\shell\open\command' "" "$exe \"%1\""
expect_reg 'HKCR\Plakon.DataFile\DefaultIcon' "" "$exe,0"
expect_reg "$uninstall_key" DisplayName Plakon
expect_reg "$uninstall_key" UninstallString "\"$install_win\\Uninstall.exe\""
expect_reg "$uninstall_key" InstallLocation "$install_win"
say "HKCR\\.TKD and .TKY -> Plakon.DataFile, open: $exe \"%1\", icon $exe,0"
menu_win=$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
  'Common Programs')
[ -n "$menu_win" ] || fail "the registry names no Start-menu folder of all users"
shortcut=$(unix "$menu_win\\Plakon.lnk")
[ -f "$shortcut" ] || fail "no Start-menu entry Plakon.lnk in $menu_win"
strings -a -el "$shortcut" | grep -qiF "$install_win\\Plakon.exe" ||
  strings -a "$shortcut" | grep -qiF "$install_win\\Plakon.exe" ||
  fail "the Start-menu entry does not start $install_win\\Plakon.exe"
say "Start-menu entry: $menu_win\\Plakon.lnk -> $install_win\\Plakon.exe"
for program in Plakon.exe Update.exe plakon-cli.exe; do
  wrestool -l "$install_dir/$program" | grep -q -- "--type=14 --name='IDI_ICON1'" ||
    fail "$program carries no icon"
  wrestool -x --type=14 --name=IDI_ICON1 "$install_dir/$program" >"$work/icon.ico"
  [ "$(icotool -l "$work/icon.ico")" = "$(icotool -l "$root/packaging/windows/plakon.ico")" ] ||
    fail "$program carries another icon than packaging/windows/plakon.ico"
  strings -a -el "$install_dir/$program" >"$work/strings.txt"
  for pair in "ProductName Plakon" "ProductVersion 2.10" "FileVersion 2.10"; do
    grep -A1 -x "${pair% *}" "$work/strings.txt" | grep -qx "${pair#* }" ||
      fail "$program has no version resource with ${pair% *} ${pair#* }"
  done
done
say "Plakon.exe, Update.exe and plakon-cli.exe carry the icon and version 2.10 of product Plakon"

# 4. The installed Plakon with a data file whose path has Chinese characters and spaces.
profile=$(winvar USERPROFILE)
local_app_data=$(winvar LOCALAPPDATA)
data_win="$profile\\Documents\\楼板 数据"
data_dir=$(unix "$data_win")
mkdir -p "$data_dir"
wine "$install_win\\plakon-cli.exe" demo 'C:\demo.TKD' >/dev/null ||
  fail "the installed plakon-cli.exe could not write a data file"
mv "$(unix 'C:\demo.TKD')" "$data_dir/一号楼 三层.TKD"
cp "$data_dir/一号楼 三层.TKD" "$data_dir/二号楼 屋面.TKD"
first_win="$data_win\\一号楼 三层.TKD"
second_win="$data_win\\二号楼 屋面.TKD"
in_background plakon wine "$install_win\\Plakon.exe" "$first_win"
main_window() { # the caption names the program, and the file once it is open
  window=$(windows_named '^(TM-60|vadazaduzirira)' | head -n 1)
  [ -n "$window" ]
}
window=
wait_for 60 main_window || { cat "$work/plakon.log" >&2; fail "Plakon.exe showed no window within a minute"; }
caption_is() { # <expected caption>
  [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$1" ]
}
expected="TM-60系列vadazaduziriraV2.10 - $first_win"
wait_for 20 caption_is "$expected" ||
  fail "the caption is '$(xdotool getwindowname "$window")', not '$expected'"
say "the installed Plakon.exe's caption: $expected"
sleep 2  # the list fills after the caption
shot window
user_dir=$(unix "$local_app_data\\Plakon")
for file in Pile.ini Temp.TKD Plakon.lock; do
  [ -s "$user_dir/$file" ] || fail "$file is not in $local_app_data\\Plakon"
  [ ! -e "$install_dir/$file" ] || fail "$file was written into the program folder $install_win"
done
say "Pile.ini, Temp.TKD and Plakon.lock are in $local_app_data\\Plakon, none in the program folder"

# 5. While it runs: a second start, a second data file, the installer.
cp "$user_dir/Temp.TKD" "$work/working-copy"
in_background second wine "$install_win\\Plakon.exe"
notice=
notice_shown() {
  notice=$(windows_named '^提示$' | head -n 1)
  [ -n "$notice" ]
}
wait_for 60 notice_shown || fail "a second start of Plakon.exe showed no notice"
sleep 1
shot second-start
# 确定
for _ in $(seq 5); do
  press "$notice" Return
  wait_for 5 test -s "$work/second.status" && break
done
test -s "$work/second.status" || fail "the second Plakon.exe did not end"
[ "$(cat "$work/second.status")" = 1 ] ||
  fail "the second Plakon.exe ended with status $(cat "$work/second.status"), not 1"
cmp -s "$work/working-copy" "$user_dir/Temp.TKD" || fail "the second start changed the working copy"
[ -z "$(windows_named '^(TM-60|vadazaduzirira)' | grep -vx "$window")" ] ||
  fail "a second main window opened"
say "a second start said 程序已在运行！ (status 1) and left the working copy alone"

wine start "$second_win" >/dev/null 2>&1 || fail "wine start could not open $second_win"
expected="TM-60系列vadazaduziriraV2.10 - $second_win"
wait_for 30 caption_is "$expected" ||
  fail "after opening $second_win the caption is '$(xdotool getwindowname "$window")'"
[ -z "$(windows_named '^(TM-60|vadazaduzirira)' | grep -vx "$window")" ] ||
  fail "a second main window opened"
[ -z "$(windows_named '^提示$')" ] || fail "opening a data file while Plakon runs showed a notice"
sleep 2
shot opened-while-running
say "a data file opened through the association while Plakon runs opened in its window: $expected"

# (An installed file keeps the time of the built one: Plakon.exe left alone is told by its
# inode. A file written anew may take the inode that the old one freed, so what the installer
# writes is told by a file changed here beforehand: the report template, which the running
# Plakon does not hold.)
plakon_inode=$(stat -c %i "$install_dir/Plakon.exe")
printf 'changed' >>"$install_dir/Template.docx"
status=0
wine "$setup" /S || status=$?
[ "$status" = 2 ] || fail "the silent installer ended with status $status while Plakon runs, not 2"
[ "$(stat -c %i "$install_dir/Plakon.exe")" = "$plakon_inode" ] &&
  ! cmp -s "$stage/Template.docx" "$install_dir/Template.docx" ||
  fail "the silent installer changed the installed files while Plakon runs"
in_background setup wine "$setup"
installer_windows() { windows_named '^Plakon 2\.10 安装'; }
installer_shown() { [ -n "$(installer_windows)" ]; }
wait_for 60 installer_shown || fail "the installer showed no window"
sleep 2
xdotool key Return  # the welcome page: next
sleep 2
xdotool key Return  # the folder page: install
# The question is a second, smaller window of the installer's caption.
box_shown() { [ "$(installer_windows | wc -l)" -ge 2 ]; }
wait_for 30 box_shown || fail "the installer did not say that Plakon runs"
sleep 1
shot while-running
question=$(for w in $(installer_windows); do
  echo "$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p') $w"
done | sort -n | head -n 1 | cut -d' ' -f2)
[ "$(stat -c %i "$install_dir/Plakon.exe")" = "$plakon_inode" ] &&
  ! cmp -s "$stage/Template.docx" "$install_dir/Template.docx" ||
  fail "the installer changed the installed files while Plakon runs"
caption_is "$expected" || fail "the installer disturbed the running Plakon"
say "while Plakon runs the installer, silent, stops with status 2, and with its window says so and waits; nothing changed"

# Plakon is closed as Windows asks a program to close (WM_CLOSE; nothing changed, so no
# question), and the installer is told to try again ("重试", its default button): it installs.
wine taskkill /im Plakon.exe >/dev/null 2>&1 || true
wait_for 30 test -s "$work/plakon.status" || fail "Plakon.exe did not close"
[ "$(cat "$work/plakon.status")" = 0 ] || fail "Plakon.exe ended with status $(cat "$work/plakon.status")"
for _ in $(seq 5); do
  press "$question" Return
  wait_for 5 eval '[ "$(installer_windows | wc -l)" = 1 ]' && break
done
[ "$(installer_windows | wc -l)" = 1 ] || fail "the installer's question did not go when answered"
# The last page; 完成 (its default button) ends the installer.
for _ in $(seq 10); do
  sleep 3
  press "$(installer_windows | head -n 1)" Return
  wait_for 3 test -s "$work/setup.status" && break
done
test -s "$work/setup.status" || fail "the installer did not end"
[ "$(cat "$work/setup.status")" = 0 ] ||
  fail "the installer ended with status $(cat "$work/setup.status") once Plakon was closed, not 0"
cmp -s "$stage/Template.docx" "$install_dir/Template.docx" &&
  cmp -s "$stage/Plakon.exe" "$install_dir/Plakon.exe" || fail "Plakon was not installed anew"
say "once Plakon was closed and 重试 pressed, the installer installed (status 0)"

# 6. Uninstall. The uninstaller runs from a copy of itself, so the prefix is waited for.
wine "$install_dir/Uninstall.exe" /S || fail "the uninstaller ended with status $?"
wineserver -w
[ ! -e "$install_dir" ] || fail "$install_win is still there: $(ls -A "$install_dir" | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
key_gone 'HKLM\Software\Classes\.TKD'
key_gone 'HKLM\Software\Classes\.TKY'
key_gone 'HKLM\Software\Classes\Plakon.DataFile'
key_gone "$uninstall_key"
[ -z "$(wine uninstaller --list 2>/dev/null | tr -d '\r' | grep '|||Plakon$')" ] ||
  fail "Plakon is still in the list of programs"
for file in "$data_dir/一号楼 三层.TKD" "$data_dir/二号楼 屋面.TKD" "$user_dir/Pile.ini" \
  "$user_dir/Temp.TKD"; do
  [ -s "$file" ] || fail "uninstalling removed $file"
done
say "uninstalled: the program folder, the Start-menu entry, the association and the entry are gone; the data files and $local_app_data\\Plakon stay"
say "done in $(($(date +%s) - t0)) s"
