#!/usr/bin/env bash
# Update.exe as a Windows user meets it, under wine, against a signed release served on
# 127.0.0.1. A copy of build-windows/bin is laid out as the installed program in
# "C:\Program Files\Plakon" of a wine prefix of its own (or the installer named by
# PLAKON_UPDATE_TEST_INSTALLER, e.g. build-windows/Plakon-setup.exe, installs it there
# silently). The releases are that build changed (every file it ships carries a few more
# bytes, so each swapped file shows by its checksum), made and signed with a test key by
# plakon-cli release. Plakon.exe runs on an Xvfb display.
#  1. An update while Plakon.exe runs: Update.exe hands over to ~Update.tmp, checks the
#     signature and the checksums, closes Plakon.exe through its window, swaps Plakon.exe,
#     Update.exe (running: the unattended run waits for its copy), Qt's libraries and a plugin
#     (loaded by the copy), adds a file in a new folder, deletes one, and starts Plakon.exe again.
#  2. A file whose bytes do not match its checksum: nothing changes, and it says so.
#  3. A file of the release held open by another program: the files swapped before it are put
#     back, and it says so.
#  4. An update cut off right after it began to swap (as a kill leaves it): the next start of
#     Plakon.exe finishes it, replacing its own running file and loaded libraries.
#  5. A copy in "C:\Program Files\测厚 Plakon" that the user may not change (a Unix user other
#     than root when root runs this, with a wine prefix of its own): Update.exe asks for an
#     administrator's rights ("runas"; wine grants no more than the Unix user has), and then
#     tells the user what to do; nothing is stopped or changed. Once the folder may be changed,
#     the update installs there, answered in Update's own windows (screenshots in
#     build-windows/update-*.png).
# Run by scripts/test-windows.sh (the whole program's step) after it built both builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-desktop.sh"
bin="$root/build-windows/bin"
cli="$root/build/bin/plakon-cli"
standin="$root/build-windows/tests/update/update_standin.exe"
"$root/scripts/setup.sh" wine wine64 xvfb xauth xdotool imagemagick python3
for f in "$bin/Plakon.exe" "$bin/Update.exe" "$standin" "$cli"; do
  [ -x "$f" ] || { echo "windows-update-test.sh: $f is missing: build it first" >&2; exit 1; }
done
t0=$(date +%s)

work=$(mktemp -d)
chmod 755 "$work"
xvfb_pid=
server_pid=
# The user of part 5, who may not change the folder the program is installed in: root may
# change any, so then it is nobody, with a home of its own holding its wine prefix.
user=()
home="$work/user"
mkdir -p "$home"
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$home"
  user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home" USER=nobody)
fi
prefix_a="$work/wine"
prefix_b="$home/wine"
cleanup() {
  WINEPREFIX="$prefix_a" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix_b" "${user[@]}" wineserver -k >/dev/null 2>&1 || true
  # Ended by a signal, they end with a status that must not become this script's.
  for pid in $server_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
say() { echo "windows-update-test.sh: $*"; }
fail() {
  echo "windows-update-test.sh: FAILED: $*" >&2
  exit 1
}

unset QT_QPA_PLATFORM
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Both prefixes are made at once; part 5's is waited for when it is needed.
(WINEPREFIX="$prefix_b" "${user[@]}" sh -c 'wineboot --init && wineserver -w') \
  >"$work/wineboot-b.log" 2>&1 &
boot_b=$!
export WINEPREFIX="$prefix_a"
wineboot --init >"$work/wineboot.log" 2>&1 && wineserver -w ||
  { tail -n 20 "$work/wineboot.log" >&2; fail "the wine prefix could not be made"; }
start_display

# lay_out <folder>: the program as installed there: build-windows/bin without the tests, and
# without what programs run from it left there (a lock, Pile.ini, a working copy, Update's copy).
lay_out() {
  mkdir -p "$1"
  (cd "$bin" && find . -type f ! -name '*_test.exe' ! -name '*_tests.exe' ! -name 'Qt6Test.dll' \
    ! -name '*.lock' ! -name 'Pile.ini' ! -name '*.TKD' ! -name '~Update*' ! -name '*.png' \
    -exec cp --parents {} "$1/" \;)
  echo "an old file the next release deletes" >"$1/old.txt"
}
install="$prefix_a/drive_c/Program Files/Plakon"
if [ -n "${PLAKON_UPDATE_TEST_INSTALLER:-}" ]; then
  # The installer (scripts/package-windows.sh) puts the program there itself, silently.
  wine "Z:$(realpath "$PLAKON_UPDATE_TEST_INSTALLER" | tr / '\\')" /S >"$work/setup.log" 2>&1 ||
    fail "the installer failed: $(cat "$work/setup.log")"
  wineserver -w
  [ -f "$install/Plakon.exe" ] || fail "the installer put no Plakon.exe into C:\\Program Files\\Plakon"
  echo "an old file the next release deletes" >"$install/old.txt"
else
  lay_out "$install"
fi

# The publisher's side: a key pair, and releases served from $work/srv/Update/RX.
"$cli" release keygen "$work/secret.key" "$work/public.key" >/dev/null
release="$work/srv/Update"
python3 - "$work/srv" "$work/port" >"$work/server.log" 2>&1 <<'EOF' &
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(Quiet, directory=sys.argv[1]))
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
EOF
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
[ -s "$work/port" ] || fail "the release server did not start ($(cat "$work/server.log"))"
# Given to Update.exe alone: a Plakon.exe started with them would run its automatic check
# against the release too.
update_env=(PLAKON_UPDATE_URL="http://127.0.0.1:$(cat "$work/port")/Update/"
  PLAKON_UPDATE_PUBLIC_KEY="$(cat "$work/public.key")" no_proxy=127.0.0.1 NO_PROXY=127.0.0.1)

# The files a release ships: the programs, the libraries that both Plakon.exe and Update's copy
# load, a plugin in a folder, the report template, and a new file in a new folder.
shipped=(Plakon.exe Update.exe Qt6Core.dll Qt6Widgets.dll libsodium-23.dll platforms/qwindows.dll
  Template.docx)
added="文档/说明 文件.txt"
# publish VERSION: the build of build-windows/bin with VERSION's bytes appended to every file
# (Windows loads a program or library with bytes after its image as it is), signed.
publish() {
  rm -rf "$release" && mkdir -p "$release/RX"
  printf '%s\r\n[DEL]old.txt\r\n' "$1" >"$work/list.txt"
  for f in "${shipped[@]}"; do
    mkdir -p "$(dirname "$release/RX/$f")"
    { cat "$bin/$f"; printf 'release %s' "$1"; } >"$release/RX/$f"
    printf '%s\r\n' "$f" >>"$work/list.txt"
  done
  mkdir -p "$(dirname "$release/RX/$added")"
  echo "说明 $1" >"$release/RX/$added"
  printf '%s\r\n' "$added" >>"$work/list.txt"
  iconv -f UTF-8 -t GBK "$work/list.txt" >"$release/RX/Update.txt"
  "$cli" release sign --key "$work/secret.key" "$release" >"$work/sign.log" ||
    fail "plakon-cli release sign: $(cat "$work/sign.log")"
}
# The checksums of the installed files a release ships (those missing as "-").
installed() { # <install folder>
  local f
  for f in "${shipped[@]}" "$added" old.txt; do
    if [ -f "$1/$f" ]; then sha256sum <"$1/$f" | cut -c1-64; else echo "- $f"; fi
  done
}
released() {
  local f
  for f in "${shipped[@]}" "$added"; do sha256sum <"$release/RX/$f" | cut -c1-64; done
  echo "- old.txt"
}
# The processes (Unix ids) that show a Plakon window on the display. A window's X id says
# nothing: the display gives a new program's window the id of an ended one's.
plakons() {
  local w
  for w in $(xdotool search --onlyvisible --name "vadazaduzirira" 2>/dev/null); do
    xdotool getwindowpid "$w" 2>/dev/null || true
  done | sort -u
}
# Whether a process runs (an ended one whose parent has not looked yet does not).
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}
caption() { # <process>
  xdotool getwindowname "$(xdotool search --onlyvisible --pid "$1" --name vadazaduzirira | head -n 1)"
}
# Starts Plakon.exe from <install folder> and waits for its window; its process.
start_plakon() {
  local before pid
  before=$(plakons)
  # Every output of the program away from the caller's, whose command substitution would
  # otherwise wait for the program's end.
  (cd "$home" && exec "${as[@]}" wine "$(as_windows "$1/Plakon.exe")") >>"$work/plakon.log" 2>&1 &
  for _ in $(seq 120); do
    pid=$(comm -13 <(echo "$before") <(plakons) | head -n 1)
    [ -n "$pid" ] && { sleep 2; echo "$pid"; return; }
    sleep 0.5
  done
  cat "$work/plakon.log" >&2
  fail "Plakon.exe showed no window within a minute"
}
# Waits until Plakon.exe <process> has ended and another shows its window; the new process.
restarted() {
  local pid
  for _ in $(seq 120); do
    if ! alive "$1"; then
      pid=$(plakons | grep -vx "$1" | head -n 1)
      [ -n "$pid" ] && { sleep 2; echo "$pid"; return; }
    fi
    sleep 0.5
  done
  fail "Plakon.exe was not started again within a minute (Plakon processes: $(plakons | tr '\n' ' '))"
}
# Runs Update.exe of <install folder> unattended, as Plakon starts it (found by its name); its
# status goes to $status and its messages to $work/update.err.
update() {
  status=0
  (cd "$home" && "${as[@]}" env "${update_env[@]}" PLAKON_UPDATE_ANSWER=yes \
    wine "$(as_windows "$1/Update.exe")" 'Plakon.exe|RX|V2.10|0' \
    >"$work/update.out" 2>"$work/update.err") || status=$?
}
# The Windows name of a path on drive C: of the current prefix.
as_windows() {
  local rest=${1#"$WINEPREFIX/drive_c"}
  echo "C:${rest//\//\\}"
}
# close_plakon <process>: asks Plakon.exe to close, as the window's close button does, and waits.
close_plakon() {
  "${as[@]}" wine taskkill /IM Plakon.exe >/dev/null 2>&1 || true
  for _ in $(seq 60); do alive "$1" || return 0; sleep 0.5; done
  fail "Plakon.exe did not close"
}
as=()
messages() { tr -d '\r' <"$work/update.err"; }
expect_messages() { # <expected messages, one per line>
  [ "$(messages)" = "$1" ] || fail "Update.exe said '$(messages)', not '$1'"
}
no_journal() {
  [ ! -e "$1/~Update.jnl" ] || fail "a swap journal was left in $1"
}

# Plakon's first start makes its Pile.ini; its automatic check at start is then
# switched off (as the system settings dialog does), so that this script alone runs Update.
plakon=$(start_plakon "$install")
close_plakon "$plakon"
# Beside the program when it may write there, else in the user's folder.
pile=$(find "$install" "$prefix_a/drive_c/users" -name Pile.ini 2>/dev/null | head -n 1)
[ -n "$pile" ] || fail "Plakon.exe made no Pile.ini"
printf '\0\0\0\0' | dd of="$pile" bs=1 seek=220 conv=notrunc status=none

say "1. an update while Plakon.exe runs"
publish V2.11
old=$(installed "$install")
plakon=$(start_plakon "$install")
update "$install"
[ "$status" = 0 ] || fail "Update.exe ended with status $status: $(messages)"
expect_messages "发现新版本，是否关闭当前程序进行升级？ yes
更新成功！"
[ "$(installed "$install")" = "$(released)" ] ||
  fail "the installed files are not the release's: $(diff <(released) <(installed "$install"))"
[ "$old" != "$(installed "$install")" ] || fail "nothing was swapped"
no_journal "$install"
plakon=$(restarted "$plakon")
say "   Plakon.exe was closed through its window and started again: $(caption "$plakon")"
say "   every file of the release is in place by its checksum (${#shipped[@]} replaced, 1 added, 1 deleted)"
import -window root "$root/build-windows/update-restarted.png"
aside=$(find "$install" -name '.*.~update-*' | wc -l)
say "   $aside names of old files still in use then are left beside them; the next update removes them"

say "2. a file that does not match its checksum"
publish V2.12
printf 'tampered' >>"$release/RX/Qt6Widgets.dll"
before=$(installed "$install")
update "$install"
[ "$status" = 1 ] || fail "Update.exe ended with status $status: $(messages)"
expect_messages "发现新版本，是否关闭当前程序进行升级？ yes
更新文件校验失败，已停止更新！"
[ "$(installed "$install")" = "$before" ] || fail "a file changed although the update failed"
plakon=$(restarted "$plakon")
left=$(find "$install" -name '.*.~update-*' | wc -l)
[ "$left" = 0 ] || fail "$left leftovers of the earlier update are still there"
say "   nothing changed, Plakon.exe was started again, and the leftovers of update 1 are gone"

say "3. a file of the release held open by another program"
publish V2.12
mkdir -p "$work/holder"
cp "$standin" "$work/holder/holder.exe"
(cd "$work/holder" && exec wine holder.exe --hold 'C:\Program Files\Plakon\Template.docx') \
  >/dev/null 2>&1 &
for _ in $(seq 60); do grep -qx held "$work/holder/standin.log" 2>/dev/null && break; sleep 0.5; done
grep -qx held "$work/holder/standin.log" 2>/dev/null || fail "the holder did not open Template.docx"
update "$install"
[ "$status" = 1 ] || fail "Update.exe ended with status $status: $(messages)"
expect_messages "发现新版本，是否关闭当前程序进行升级？ yes
更新失败，请重试！"
wine taskkill /F /IM holder.exe >/dev/null 2>&1 || true
[ "$(installed "$install")" = "$before" ] ||
  fail "the files swapped before the held one were not put back: $(diff <(echo "$before") <(installed "$install"))"
no_journal "$install"
plakon=$(restarted "$plakon")
say "   the files swapped before it were put back, and Plakon.exe was started again"

say "4. an update cut off right after it began to swap"
close_plakon "$plakon"
# As a kill leaves it: every new file complete beside its target, the journal naming each with
# the name its old content is to keep, and nothing renamed yet.
{
  printf 'plakon-swap 1\nphase forward\n'
  n=0
  for f in "${shipped[@]}" "$added"; do
    n=$((n + 1))
    dir=$(dirname "$f")
    [ "$dir" = . ] && dir= || dir="$dir/"
    base=$(basename "$f")
    cp "$release/RX/$f" "$install/$dir.$base.~update-new00$n"
    [ -e "$install/$f" ] && backup="$dir.$base.~update-old00$n" || backup=
    printf 'file\t%s\t%s\t%s\n' "$f" "$dir.$base.~update-new00$n" "$backup"
  done
  printf 'record\tV2.12\nrecord\t%s\nend\n' "$(sha256sum <"$release/RX/Plakon.exe" | cut -c1-64)"
} >"$install/~Update.jnl"
plakon=$(start_plakon "$install")
no_journal "$install"
[ "$(installed "$install")" = "$(released)" ] ||
  fail "the cut-off update was not finished: $(diff <(released) <(installed "$install"))"
say "   Plakon.exe finished it at its start, its own running file and libraries included"
close_plakon "$plakon"
wineserver -k >/dev/null 2>&1 || true

say "5. a copy that the user may not change, in a folder named in Chinese"
wait "$boot_b" || { tail -n 20 "$work/wineboot-b.log" >&2; fail "the second wine prefix could not be made"; }
export WINEPREFIX="$prefix_b"
as=("${user[@]}")
chinese="$prefix_b/drive_c/Program Files/测厚 Plakon"
lay_out "$chinese"
# Root's folder for nobody; for another user, one without write permission.
[ ${#user[@]} -gt 0 ] || chmod -R a-w "$chinese"
publish V2.11
before=$(installed "$chinese")
plakon=$(start_plakon "$chinese")
update "$chinese"
[ "$status" = 1 ] || fail "Update.exe ended with status $status: $(messages)"
expect_messages "发现新版本，是否关闭当前程序进行升级？ yes
程序目录“C:\\Program Files\\测厚 Plakon”不能写入，以管理员身份也不能在其中安装更新，已停止更新。请从发行方获取新版本的安装程序进行安装。"
[ "$(installed "$chinese")" = "$before" ] || fail "a file changed in the read-only folder"
alive "$plakon" || fail "Plakon.exe was stopped although nothing could be installed"
[ ! -e "$chinese/~Update.tmp" ] || fail "a working copy was made in the read-only folder"
say "   it asked for an administrator's rights, said what to do, and left Plakon.exe running"

if [ ${#user[@]} -gt 0 ]; then chown -R 65534:65534 "$chinese"; else chmod -R u+w "$chinese"; fi
# Answered in Update's own windows this time.
(cd "$home" && exec "${as[@]}" env "${update_env[@]}" wine "$(as_windows "$chinese/Update.exe")" \
  'Plakon.exe|RX|V2.10|0') >"$work/update-gui.log" 2>&1 &
# find_window <caption>: the id of the visible window with that caption, waiting up to a minute.
find_window() {
  local id
  for _ in $(seq 120); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [ -n "$id" ] &&
      { sleep 1; echo "$id"; return; }
    sleep 0.5
  done
  fail "no window '$1' showed within a minute"
}
question=$(find_window " 提示")
import -window root "$root/build-windows/update-question.png"
xdotool key --window "$question" Return 2>/dev/null
done_box=$(find_window "提示")
import -window root "$root/build-windows/update-succeeded.png"
xdotool key --window "$done_box" Return 2>/dev/null
plakon=$(restarted "$plakon")
[ "$(installed "$chinese")" = "$(released)" ] ||
  fail "the installed files are not the release's: $(diff <(released) <(installed "$chinese"))"
no_journal "$chinese"
say "   once it may be changed, the update installs there: $(caption "$plakon")"
say "   screenshots: build-windows/update-question.png, update-succeeded.png, update-restarted.png"
say "all checks passed in $(($(date +%s) - t0)) s"
