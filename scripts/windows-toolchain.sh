#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows with Debian's MinGW-w64 (POSIX threads), every library the
# Windows programs link, from Debian's own source packages at the versions the Linux build uses:
#   Qt 6 base (Core, Gui, Widgets, PrintSupport, Test, the Windows and offscreen platform plugins
#   and the styles), libzip, pugixml, libsodium, libxlsxwriter and libusb-1.0; zlib comes from
#   Debian's libz-mingw-w64-dev and the nlohmann-json headers from nlohmann-json3-dev.
# The libraries are DLLs with the compiler's run-time linked in, like the programs.
#
# The result goes into a prefix named by a hash of the recipe (this script's build steps, the
# source versions and the compiler), under $PLAKON_CACHE (default /var/cache/plakon). A prefix is
# used only once its ".complete" mark is there, which the last step writes, so a half-built
# prefix from an interrupted run is built again, never used. Qt, the longest step by far, has a
# prefix of its own (hashed by its own recipe), so a change to another library does not build Qt
# again.
#
# Prints the prefix on standard output as its last line; what it builds, the progress and the
# time of each step go to standard error, and the logs to $PLAKON_CACHE/logs.
#   --prefix   print the prefix the current recipe names, build nothing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${PLAKON_JOBS:-2}
cache=${PLAKON_CACHE:-/var/cache/plakon}
target=x86_64-w64-mingw32
host_cmake=/usr/lib/x86_64-linux-gnu/cmake

say() { echo "windows-toolchain: $*" >&2; }
die() {
  say "FAILED: $*"
  exit 1
}

# The host packages: the cross compiler, zlib for it, the tools that unpack Debian sources, and
# the Linux libraries whose versions the Windows build follows (Qt's host tools among them).
host_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev autoconf automake libtool
  cmake ninja-build pkg-config
  make perl qt6-base-dev qt6-base-dev-tools libzip-dev libpugixml-dev libsodium-dev
  libxlsxwriter-dev libusb-1.0-0-dev nlohmann-json3-dev)

# Source package name, and the installed package whose source version it is built at.
declare -A follows=(
  [qt6-base]=qt6-base-dev-tools
  [libzip]=libzip-dev
  [pugixml]=libpugixml-dev
  [libsodium]=libsodium-dev
  [libxlsxwriter]=libxlsxwriter-dev
  [libusb-1.0]=libusb-1.0-0-dev
)
libraries=(libzip pugixml libsodium libxlsxwriter libusb-1.0)

source_version() {
  dpkg-query -W -f='${source:Version}' "${follows[$1]}" 2>/dev/null ||
    die "the package ${follows[$1]} is not installed, so the version of $1 to build is unknown"
}

# Flags for every library: the compiler's run-time (libgcc, libstdc++, winpthread) linked into
# each DLL and program, as the programs themselves do, so no compiler DLL has to travel along.
write_toolchain() {
  cat >"$1" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $target-gcc-posix)
set(CMAKE_CXX_COMPILER $target-g++-posix)
set(CMAKE_RC_COMPILER $target-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$target $2)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
EOF
}

qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake"
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF -DQT_BUILD_TOOLS_BY_DEFAULT=OFF -DBUILD_WITH_PCH=OFF
  -DQT_USE_CCACHE=OFF
  # Modules and parts the programs do not use.
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
  -DFEATURE_direct2d1_1=OFF -DFEATURE_zstd=OFF
  # Debian's tarball leaves out src/3rdparty/wintab (the pen tablet headers), which the Windows
  # platform plugin's tablet support needs; src/3rdparty/sqlite and iaccessible2 are gone too,
  # and nothing built here uses them (SQL is off; Qt 6 reaches accessibility through UI
  # Automation).
  -DFEATURE_tabletevent=OFF
  # Qt's own copies: the offscreen platform (the widget tests) needs FreeType.
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_freetype=ON
)

# Qt 6.4.2 builds the DirectWrite font engine and font database into Qt Gui only with the
# Direct2D feature, yet the Windows print engine and platform plugin use them whenever
# DirectWrite is there, so without Direct2D (its plugin is not needed here) Qt PrintSupport
# and the Windows platform would not link. Build them with DirectWrite alone (the engine's
# colour fonts keep asking for Direct2D).
patch_qt() { # <source>
  local text=$1/src/gui/text/windows
  sed -i 's/CONDITION QT_FEATURE_direct2d AND QT_FEATURE_directwrite/CONDITION QT_FEATURE_directwrite/' \
    "$1/src/gui/CMakeLists.txt"
  sed -i 's/QT_CONFIG(directwrite) \&\& QT_CONFIG(direct2d)/QT_CONFIG(directwrite)/' \
    "$text/qwindowsfontdatabase.cpp" "$text/qwindowsfontdatabasebase.cpp"
  # Its dynamicgl feature stays on without OpenGL, and the Windows platform then asks the
  # OpenGL context it does not have; without OpenGL there is no software OpenGL to ask about.
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    "$1/src/plugins/platforms/windows/qwindowswindow.cpp"
  grep -q 'CONDITION QT_FEATURE_directwrite AND WIN32' "$1/src/gui/CMakeLists.txt" &&
    ! grep -q 'QT_CONFIG(directwrite) && QT_CONFIG(direct2d)' "$text"/*.cpp &&
    grep -q 'QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)' \
      "$1/src/plugins/platforms/windows/qwindowswindow.cpp"
}

build_qt() { # <prefix> <work>
  local src=$2/qt6-base
  step qt6-base patch patch_qt "$src"
  write_toolchain "$2/toolchain.cmake" "$1"
  step qt6-base configure nice -n 10 cmake -S "$src" -B "$2/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$2/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$1" "${qt_options[@]}"
  step qt6-base build nice -n 10 cmake --build "$2/build" -j "$jobs"
  step qt6-base install cmake --install "$2/build"
}

# A library that exports all its functions (pugixml, libxlsxwriter) would export the compiler's
# run-time linked into it as well, which then clashes with each program's own copy: only the
# library's own functions are exported.
cmake_library() { # <name> <prefix> <work> <cmake options...>
  local name=$1 prefix=$2 work=$3
  shift 3
  write_toolchain "$work/toolchain.cmake" "$prefix"
  step "$name" configure nice -n 10 cmake -S "$work/$name" -B "$work/build-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON "$@" \
    -DCMAKE_SHARED_LINKER_FLAGS="-static -Wl,--exclude-libs,ALL"
  step "$name" build nice -n 10 cmake --build "$work/build-$name" -j "$jobs"
  step "$name" install cmake --install "$work/build-$name"
}

autotools_library() { # <name> <prefix> <work> <configure options...>
  local name=$1 prefix=$2 work=$3
  shift 3
  (
    cd "$work/$name"
    export CC=$target-gcc-posix CXX=$target-g++-posix LDFLAGS="-static-libgcc"
    step "$name" configure nice -n 10 ./configure --host=$target --prefix="$prefix" \
      --enable-shared --disable-static "$@"
    step "$name" build nice -n 10 make -j "$jobs"
    step "$name" install make install
  )
}

build_libraries() { # <prefix> <work>
  local prefix=$1 work=$2 l
  for l in "${libraries[@]}"; do
    fetch_source "$l" "$(source_version "$l")" "$work"
  done
  # zlib linked into the libraries that use it, rather than one more DLL.
  local zlib=(-DZLIB_LIBRARY=/usr/$target/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$target/include)
  cmake_library libzip "$prefix" "$work" "${zlib[@]}" -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake_library pugixml "$prefix" "$work" -DPUGIXML_BUILD_TESTS=OFF
  # Debian's libsodium source has no configure script; Debian makes it with autoreconf too.
  step libsodium autoreconf bash -c "cd '$work/libsodium' && autoreconf -fi"
  # Its lock is a Windows critical section there; pthreads would only add winpthread's DLL.
  autotools_library libsodium "$prefix" "$work" --without-pthreads
  # Its temporary files go to %TMP% (tmpfileplus), not to the root of drive C: (tmpfile()).
  cmake_library libxlsxwriter "$prefix" "$work" "${zlib[@]}" -DBUILD_TESTS=OFF \
    -DBUILD_EXAMPLES=OFF -DUSE_SYSTEM_MINIZIP=OFF -DUSE_STANDARD_TMPFILE=OFF
  autotools_library libusb-1.0 "$prefix" "$work"
  # The JSON headers are plain C++: Debian's own, with their CMake package.
  step nlohmann-json install bash -c "cp -r /usr/include/nlohmann '$prefix/include/' &&
    mkdir -p '$prefix/share/cmake' && cp -r /usr/share/cmake/nlohmann_json '$prefix/share/cmake/'"
}

# Runs one step of one library, its output into a log; on failure names both and shows the end
# of the log. Records the wall and CPU time (user and system, the step's children included).
step() { # <library> <step> <command...>
  local lib=$1 what=$2 log="$cache/logs/$1-$2.log" times="$cache/logs/.time-$$" status=0
  shift 2
  say "$lib: $what ..."
  local TIMEFORMAT='%R %U %S'
  { time "$@" >"$log" 2>&1 || status=$?; } 2>"$times"
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$log" >&2
    die "$lib: the $what step failed (log: $log)"
  fi
  local line
  line=$(awk -v l="$lib $what" '{ printf "%s: %.0f s wall, %.0f s CPU", l, $1, $2 + $3 }' "$times")
  rm -f "$times"
  say "$line"
  echo "$(date -u +%FT%TZ) $line" >>"$cache/logs/times.log"
}

# Fetches a source package at the given version with apt (which checks it against the signed
# archive) and unpacks it, Debian's patches applied, into <work>/<name>.
fetch_source() { # <name> <version> <work>
  local name=$1 version=$2 work=$3 dsc
  dsc="$cache/src/${name}_${version#*:}.dsc"
  mkdir -p "$cache/src"
  if [ ! -f "$dsc" ]; then
    enable_deb_src
    (cd "$cache/src" && step "$name" download apt-get source --download-only "$name=$version") ||
      exit 1
  fi
  rm -rf "${work:?}/$name"
  step "$name" unpack dpkg-source -x "$dsc" "$work/$name"
}

# apt fetches sources only with a deb-src entry. Adds one for each Debian archive the system
# already installs from, same address, suites, components and key, so the sources are those of
# the installed packages and apt checks them against the same signature.
enable_deb_src() {
  local list=/etc/apt/sources.list.d/plakon-deb-src.sources
  [ -f "$list" ] && return 0
  local sudo=
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ && !/Enabled: *no/ {
             gsub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -n 's/^deb \(.*debian.*\)$/Types: deb-src\nURIs: \1\n/p' "$f" |
        awk '/^URIs:/ { n = split($0, w, " "); printf "URIs: %s\nSuites: %s\nComponents:", w[2], w[3];
                        for (i = 4; i <= n; i++) printf " %s", w[i]; print ""; next } { print }'
    done
  } | $sudo tee "$list" >/dev/null
  grep -q deb-src "$list" || die "no Debian archive found in /etc/apt/sources.list* to take sources from"
  say "added $list; apt-get update ..."
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq || die "apt-get update failed after adding $list"
}

hash_of() { sha256sum | cut -c1-12; }

"$root/scripts/setup.sh" "${host_packages[@]}" >&2 || die "the host packages could not be installed"
compiler=$($target-g++-posix -dumpversion)
qt_version=$(source_version qt6-base)
qt_recipe=$(
  echo "qt6-base $qt_version gcc $compiler"
  declare -p qt_options
  declare -f build_qt patch_qt write_toolchain
)
qt_prefix="$cache/qt6-base-${qt_version%%+*}-$(echo "$qt_recipe" | hash_of)"
lib_recipe=$(
  echo "gcc $compiler"
  for l in "${libraries[@]}"; do echo "$l $(source_version "$l")"; done
  dpkg-query -W -f='${Package} ${Version}\n' libz-mingw-w64-dev nlohmann-json3-dev
  declare -f build_libraries cmake_library autotools_library write_toolchain
)
lib_prefix="$cache/libraries-$(echo "$lib_recipe" | hash_of)"
prefix="$cache/mingw-w64-$(echo "$qt_prefix $lib_prefix" | hash_of)"
if [ "${1:-}" = --prefix ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.complete" ]; then
  say "reusing $prefix"
  echo "$prefix"
  exit 0
fi

start=$(date +%s)
mkdir -p "$cache/logs" || die "cannot write to $cache (set PLAKON_CACHE to a writable folder)"

# Builds one prefix with <function> <prefix> <work folder>, unless it is complete already. One
# run at a time builds a given prefix (a second waits for it); the mark comes last.
build_prefix() { # <prefix> <what> <function>
  local dir=$1 what=$2 fn=$3 lock
  exec {lock}>"$dir.lock"
  flock "$lock"
  if [ ! -f "$dir/.complete" ]; then
    say "building $what into $dir"
    rm -rf "$dir" "$dir.work"
    mkdir -p "$dir" "$dir.work"
    "$fn" "$dir" "$dir.work"
    rm -rf "$dir.work"
    touch "$dir/.complete"
  fi
  exec {lock}>&-
}

build_qt_stage() {
  fetch_source qt6-base "$qt_version" "$2"
  build_qt "$1" "$2"
}

# The complete prefix: both parts hard-linked together (nothing writes to them once complete).
join_prefixes() {
  step prefix link cp -al "$lib_prefix/." "$qt_prefix/." "$1/"
  rm -f "$1/.complete"
}

build_prefix "$lib_prefix" "${libraries[*]} for $target" build_libraries
build_prefix "$qt_prefix" "Qt $qt_version for $target (20 to 40 minutes on 2 cores)" build_qt_stage
build_prefix "$prefix" "the complete prefix" join_prefixes
say "done in $(($(date +%s) - start)) s: $prefix"
echo "$prefix"
