#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that everything lands where a desktop
# finds it; then builds the Debian package from the same build and looks inside it.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
for program in Plakon Update plakon-cli; do
  [ -x "$tmp/usr/lib/plakon/$program" ] || fail "lib/plakon/$program is not installed"
done
[ -L "$tmp/usr/bin/plakon" ] || fail "bin/plakon is not a link"
[ "$(readlink -f "$tmp/usr/bin/plakon")" = "$(readlink -f "$tmp/usr/lib/plakon/Plakon")" ] ||
  fail "bin/plakon does not lead to the program"
for file in lib/udev/rules.d/60-plakon-tm60.rules share/applications/plakon.desktop \
            share/mime/packages/plakon.xml share/icons/hicolor/scalable/apps/plakon.svg; do
  [ -s "$tmp/usr/$file" ] || fail "$file is not installed"
done
if [ -f "$build/bin/Template.docx" ]; then
  [ -s "$tmp/usr/lib/plakon/Template.docx" ] || fail "the report template is not installed"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$tmp/usr/share/applications/plakon.desktop" || fail "desktop entry"
else
  echo "desktop-file-validate not installed: the desktop entry is not validated"
fi
if command -v update-mime-database >/dev/null; then
  # The type is known by its extension and by the marker at offset 0.
  update-mime-database "$tmp/usr/share/mime" >/dev/null 2>&1 || fail "MIME type does not load"
  grep -q 'application/x-plakon-tkd:\*\.tkd' "$tmp/usr/share/mime/globs2" || fail "no glob for *.TKD"
  # The instrument's USB downloads are saved as *.TKY.
  grep -q 'application/x-plakon-tkd:\*\.tky' "$tmp/usr/share/mime/globs2" || fail "no glob for *.TKY"
  grep -q 'KONC' "$tmp/usr/share/mime/magic" || fail "no magic for old files"
fi

if command -v dpkg-shlibdeps >/dev/null && [ -f "$build/CPackConfig.cmake" ]; then
  (cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >/dev/null 2>&1) ||
    fail "cpack -G DEB"
  deb=$(ls "$tmp"/pkg/*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  case "$depends" in *libqt6widgets6*) ;; *) fail "Depends lacks the Qt libraries: $depends" ;; esac
  case "$depends" in *qt6-translations-l10n*) ;; *) fail "Depends lacks the translations" ;; esac
  dpkg-deb -I "$deb" postinst >"$tmp/postinst"
  grep -q 'udevadm control --reload-rules' "$tmp/postinst" ||
    fail "the package does not reload the udev rules"
  dpkg-deb -c "$deb" >"$tmp/contents"
  grep -q './usr/lib/plakon/Plakon$' "$tmp/contents" || fail "the package lacks Plakon"
  grep -q './usr/bin/plakon -> ../lib/plakon/Plakon' "$tmp/contents" || fail "no bin/plakon link"
fi
echo "1 passed, 0 failed"
