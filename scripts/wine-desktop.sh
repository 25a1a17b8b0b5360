# Sourced by the scripts that run Windows programs under wine, in a prefix and on a display of
# their own. They set $work (a folder of theirs), WINEPREFIX and a fail function first.

# start_display: an Xvfb display of their own (its process in xvfb_pid, for the caller's
# clean-up; its log in $work), exported as DISPLAY; one that does not come up ends the script.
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

# chinese_fonts: the fonts a Chinese Windows has, by the names programs ask for, are Debian's CJK
# fonts (packages fonts-arphic-uming and fonts-noto-cjk): the Song face (宋体) is AR PL UMing, the
# sans faces (微软雅黑, 黑体) Noto Sans CJK. Wine finds the fonts themselves through fontconfig;
# the replacements give them the Windows names, and the system links let the dialog fonts that
# GDI programs use (Tahoma, MS Shell Dlg: the installer, wine's own dialogs) fall back to them
# for Chinese characters, as on a Chinese Windows.
chinese_fonts() {
  python3 - "$work/fonts.reg" <<'PY'
import sys
song, sans = "AR PL UMing CN", "Noto Sans CJK SC"
names = {"SimSun": song, "宋体": song, "NSimSun": song, "新宋体": song,
         "Microsoft YaHei": sans, "微软雅黑": sans, "SimHei": sans, "黑体": sans}
link = r'hex(7):' + ",".join(
    "%02x,%02x" % (b & 0xff, b >> 8)
    for b in map(ord, "NotoSansCJK-Regular.ttc,Noto Sans CJK SC\0uming.ttc,AR PL UMing CN\0\0"))
lines = ["Windows Registry Editor Version 5.00", "",
         r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]"]
lines += ['"%s"="%s"' % item for item in names.items()]
lines += ["", r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]"]
lines += ['"%s"=%s' % (face, link)
          for face in ("Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif", "Segoe UI")]
open(sys.argv[1], "w", encoding="utf-16").write("\r\n".join(lines) + "\r\n")
PY
  wine regedit /S "Z:$(echo "$work/fonts.reg" | tr / '\\')" >/dev/null 2>&1 ||
    fail "the font names could not be set"
  wineserver -w
}
