# quelt_windows_program(TARGET NAME DESCRIPTION LEVEL): gives one of quelt's Windows programs its
# version resource (file and product version from the project's version, its name and description)
# and its application manifest, LEVEL being the rights it asks for (asInvoker,
# requireAdministrator); in a Release build the executable is also stripped of its symbols.
function(quelt_windows_program TARGET NAME DESCRIPTION LEVEL)
  set(QUELT_PROGRAM_NAME ${NAME})
  set(QUELT_PROGRAM_DESCRIPTION ${DESCRIPTION})
  set(QUELT_PROGRAM_LEVEL ${LEVEL})
  # Windows' versions have four parts.
  set(QUELT_VERSION_FOUR ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(QUELT_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}-program)
  set(QUELT_PROGRAM_MANIFEST ${folder}/${NAME}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/resources/program.manifest.in ${QUELT_PROGRAM_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/program.rc.in ${folder}/program.rc @ONLY)
  set_source_files_properties(${folder}/program.rc PROPERTIES OBJECT_DEPENDS ${QUELT_PROGRAM_MANIFEST})
  target_sources(${TARGET} PRIVATE ${folder}/program.rc)
  # The symbols stay in the unstripped Debug and RelWithDebInfo builds, for a debugger.
  target_link_options(${TARGET} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()
