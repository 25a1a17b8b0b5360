# The DLLs the Windows programs load, copied beside them into bin/ with Qt's plugins in Qt's
# layout, so that the folder runs as it is: every DLL of the prefix of
# scripts/windows-toolchain.sh (Qt and the libraries; the compiler's run-time is linked into
# each), and of Qt's plugins the Windows platform (the window), offscreen and minimal (the
# tests), the native style and the image formats.
if(NOT PLAKON_WINDOWS_PREFIX)
  message(FATAL_ERROR "The Windows build with PLAKON_GUI=ON needs the libraries of scripts/windows-toolchain.sh: configure with -DPLAKON_WINDOWS_PREFIX=<the prefix it prints>")
endif()
file(GLOB runtime_files RELATIVE ${PLAKON_WINDOWS_PREFIX} ${PLAKON_WINDOWS_PREFIX}/bin/*.dll)
file(GLOB plugin_files RELATIVE ${PLAKON_WINDOWS_PREFIX}/plugins
     ${PLAKON_WINDOWS_PREFIX}/plugins/imageformats/*.dll)
list(APPEND plugin_files platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll
     styles/qwindowsvistastyle.dll)
set(runtime_outputs "")
foreach(file ${runtime_files})
  get_filename_component(name ${file} NAME)
  list(APPEND runtime_sources ${PLAKON_WINDOWS_PREFIX}/${file})
  list(APPEND runtime_outputs ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
endforeach()
foreach(file ${plugin_files})
  list(APPEND runtime_sources ${PLAKON_WINDOWS_PREFIX}/plugins/${file})
  list(APPEND runtime_outputs ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${file})
endforeach()
set(copy_commands "")
foreach(source output IN ZIP_LISTS runtime_sources runtime_outputs)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing from ${PLAKON_WINDOWS_PREFIX}")
  endif()
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
                     DEPENDS ${source} VERBATIM)
endforeach()
add_custom_target(windows_runtime ALL DEPENDS ${runtime_outputs})

# Qt's own texts (the print preview's, the edits' menus, "Export to PDF") in Chinese: the host's
# catalogue of the same Qt version (Debian's qt6-translations-l10n), in translations/ beside
# the programs, where Application.cpp looks for it.
set(qt_catalogue /usr/share/qt6/translations/qtbase_zh_CN.qm)
if(EXISTS ${qt_catalogue})
  add_custom_command(OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/translations/qtbase_zh_CN.qm
                     COMMAND ${CMAKE_COMMAND} -E copy ${qt_catalogue}
                             ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/translations/qtbase_zh_CN.qm
                     DEPENDS ${qt_catalogue} VERBATIM)
  add_custom_target(windows_translations ALL
                    DEPENDS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/translations/qtbase_zh_CN.qm)
else()
  message(WARNING "${qt_catalogue} is missing (Debian's qt6-translations-l10n): Qt's own texts stay English on Windows")
endif()
