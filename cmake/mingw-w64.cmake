# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# POSIX thread model, which std::thread and std::mutex need). Tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PLAKON_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PLAKON_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLAKON_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PLAKON_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PLAKON_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own run-time libraries are linked in, so the programs run without them
# beside; Unicode entry points throughout.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

find_program(PLAKON_WINE NAMES wine64 wine)
if(PLAKON_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLAKON_WINE})
endif()
