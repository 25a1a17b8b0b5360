# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# POSIX thread model, which std::thread and std::mutex need). Tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PLAKON_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PLAKON_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLAKON_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PLAKON_MINGW_PREFIX}-windres)

# The libraries cross-built by scripts/windows-toolchain.sh (Qt, libzip, ...), when given:
# -DPLAKON_WINDOWS_PREFIX=<the prefix it prints>. Qt's host tools (moc, rcc, uic) are Debian's.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLAKON_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${PLAKON_MINGW_PREFIX} ${PLAKON_WINDOWS_PREFIX})
if(PLAKON_WINDOWS_PREFIX)
  set(CMAKE_PREFIX_PATH ${PLAKON_WINDOWS_PREFIX})
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  set(ENV{PKG_CONFIG_LIBDIR} ${PLAKON_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own run-time libraries are linked in, so the programs run without them
# beside; Unicode entry points throughout.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# localtime_r and gmtime_r as on POSIX systems (MinGW-w64 maps them onto localtime_s).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601
                        _POSIX_THREAD_SAFE_FUNCTIONS)

find_program(PLAKON_WINE NAMES wine64 wine)
if(PLAKON_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLAKON_WINE})
endif()
