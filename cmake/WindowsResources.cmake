# The icon and the version resource of the Windows programs: one .rc per program, made from
# packaging/windows/program.rc.in, compiled by the cross toolchain's windres.
enable_language(RC)
set(PLAKON_WINDOWS_ICON ${CMAKE_SOURCE_DIR}/packaging/windows/plakon.ico)

# plakon_windows_resources(<target> <description>): the description is what Explorer and the
# task manager name the program by.
function(plakon_windows_resources target description)
  set(PLAKON_RC_NAME ${target})
  set(PLAKON_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # The icon is read by windres, not by CMake: a new drawing rebuilds the resource.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${PLAKON_WINDOWS_ICON})
endfunction()
