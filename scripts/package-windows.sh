#!/usr/bin/env bash
# Makes build-windows/Plakon-setup.exe, the Windows installer (packaging/windows/Plakon.nsi),
# with Debian's NSIS from the Windows build: builds Plakon.exe, Update.exe and plakon-cli.exe
# first as scripts/test-windows.sh does (its libraries from scripts/windows-toolchain.sh), then
# gathers what they need into build-windows/setup/stage: the three programs, the DLLs they and
# their Qt plugins load, the Windows platform, style and image plugins, and the read-only files
# of the program folder (Template.docx and, when built, Bellvine.bmp and xp_corona.ssk). Test
# programs and the test-only Qt plugins stay out. The staged programs and DLLs are stripped of
# their debugging information (the build's own files keep it).
#
#   scripts/package-windows.sh                  the installer of the build
#   scripts/package-windows.sh --stage DIR --version X.Y --output FILE
#                                               an installer of the files of DIR instead, said to
#                                               be version X.Y (scripts/windows-installer-test.sh
#                                               makes an older release with it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-windows"
jobs=${PLAKON_JOBS:-2}
fail() {
  echo "package-windows.sh: $*" >&2
  exit 1
}

stage_from=
version=
output=
while [ $# -gt 0 ]; do
  case $1 in
    --stage) stage_from=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --output) output=$2; shift 2 ;;
    *) fail "unknown argument '$1' (see the top of this script)" ;;
  esac
done

"$root/scripts/setup.sh" nsis g++-mingw-w64-x86-64-posix googletest
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ -z "$stage_from" ]; then
  # The Windows build, as the full step of scripts/test-windows.sh configures it, so that the
  # two share build-windows/; only the programs and their DLLs are built here.
  prefix=$("$root/scripts/windows-toolchain.sh" | tail -n 1)
  if ! grep -qxF "PLAKON_WINDOWS_PREFIX:UNINITIALIZED=$prefix" "$build/CMakeCache.txt" 2>/dev/null &&
    ! grep -qxF "PLAKON_WINDOWS_PREFIX:PATH=$prefix" "$build/CMakeCache.txt" 2>/dev/null; then
    rm -f "$build/CMakeCache.txt"
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DPLAKON_GUI=ON -DPLAKON_WINDOWS_PREFIX="$prefix" -DPLAKON_GTEST_SOURCE=/usr/src/googletest \
    >/dev/null
  cmake --build "$build" -j "$jobs" --target Plakon Update plakon-cli windows_runtime report_template
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  bin="$build/bin"
  stage="$build/setup/stage"
  rm -rf "$stage"
  mkdir -p "$stage"

  # The DLLs a program or DLL loads that the build put beside the programs, and theirs in
  # turn; the others (KERNEL32.dll, USER32.dll, ...) are the system's.
  declare -A shipped=()
  add() { # <path relative to bin>
    local file=$1 name found
    if [ -n "${shipped[$file]:-}" ]; then
      return 0
    fi
    [ -f "$bin/$file" ] || fail "$bin/$file is missing: the Windows build is not complete"
    shipped[$file]=1
    mkdir -p "$stage/$(dirname "$file")"
    cp "$bin/$file" "$stage/$file"
    while read -r name; do
      found=$(find "$bin" -maxdepth 1 -iname "$name" -printf '%f\n' | head -n 1)
      if [ -n "$found" ]; then
        add "$found"
      fi
    done < <(x86_64-w64-mingw32-objdump -p "$bin/$file" | sed -n 's/^\s*DLL Name: //p')
  }
  for program in Plakon.exe Update.exe plakon-cli.exe; do
    add "$program"
  done
  # Qt's plugins in Qt's layout: the window system, the native style, the image formats.
  add platforms/qwindows.dll
  for dir in styles imageformats; do
    for file in "$bin/$dir"/*.dll; do
      if [ -e "$file" ]; then
        add "$dir/$(basename "$file")"
      fi
    done
  done
  for file in Template.docx Bellvine.bmp xp_corona.ssk; do
    if [ -f "$bin/$file" ]; then
      cp "$bin/$file" "$stage/"
    fi
  done
  [ -f "$stage/Template.docx" ] || fail "$bin/Template.docx is missing: the Windows build is not complete"
  if [ -d "$bin/translations" ]; then
    cp -r "$bin/translations" "$stage/"
  fi
  find "$stage" \( -iname '*.exe' -o -iname '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-debug {} +
else
  [ -n "$version" ] && [ -n "$output" ] || fail "--stage needs --version and --output"
  [ -f "$stage_from/Plakon.exe" ] || fail "$stage_from holds no Plakon.exe"
  stage=$(cd "$stage_from" && pwd)
fi
[[ $version =~ ^[0-9]+\.[0-9]+$ ]] || fail "the version '$version' is not of the form X.Y"
output=${output:-$build/Plakon-setup.exe}

# The uninstaller's commands: every installed file, then the folders, deepest first (each only
# when empty), with any file an interrupted update left beside the installed ones.
remove="$tmp/remove.nsh"
{
  echo "; Made by scripts/package-windows.sh from $stage"
  (cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while IFS= read -r file; do
    [[ $file =~ ^[A-Za-z0-9._+~/\ -]+$ ]] || fail "the file name '$file' needs quoting in the installer"
    echo "Delete \"\$INSTDIR\\${file//\//\\}\""
  done
  echo "Delete \"\$INSTDIR\\.*.~update-*\""
  (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r) | while IFS= read -r dir; do
    echo "Delete \"\$INSTDIR\\${dir//\//\\}\\.*.~update-*\""
    echo "RMDir \"\$INSTDIR\\${dir//\//\\}\""
  done
} >"$remove"

size_kb=$(du -sk "$stage" | cut -f1)
rm -f "$output.part"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DREMOVE="$remove" \
  -DICON="$root/packaging/windows/plakon.ico" -DSIZE_KB="$size_kb" -DOUTFILE="$output.part" \
  "$root/packaging/windows/Plakon.nsi" || fail "makensis failed"
mv "$output.part" "$output"
echo "package-windows.sh: $output ($(du -h "$output" | cut -f1), Plakon $version, $(find "$stage" -type f | wc -l) files)"
