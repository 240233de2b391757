# windows_gui_program(<target> OUTPUT_NAME <file name without .exe>
#                     DESCRIPTION <text> SOURCES <files...> [LIBS <libs...>])
# A Windows GUI program (i686, wWinMain entry) with the programs' manifest
# (administrator rights, common controls 6) and a version resource that names
# the file. Further resource scripts go into SOURCES.
# Its tests: the program's own resources and headers read back from the built
# file (<target>_resources); add_test lines of the caller start the program.

set(ENGINE_PROGRAM_VERSION "1.0.0.0" CACHE STRING "Version written into the programs' version resources")
set(ENGINE_PROGRAM_PRODUCT "Installer engine" CACHE STRING "Product name in the programs' version resources")
set(ENGINE_PROGRAM_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})

function(windows_gui_program target)
  cmake_parse_arguments(P "" "OUTPUT_NAME;DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  if(NOT P_OUTPUT_NAME OR NOT P_SOURCES)
    message(FATAL_ERROR "windows_gui_program(${target}): OUTPUT_NAME and SOURCES are required")
  endif()
  set(PROGRAM_FILE_NAME "${P_OUTPUT_NAME}.exe")
  set(PROGRAM_INTERNAL_NAME "${P_OUTPUT_NAME}")
  set(PROGRAM_DESCRIPTION "${P_DESCRIPTION}")
  set(PROGRAM_PRODUCT "${ENGINE_PROGRAM_PRODUCT}")
  set(PROGRAM_VERSION_TEXT "${ENGINE_PROGRAM_VERSION}")
  string(REPLACE "." "," PROGRAM_VERSION_COMMAS "${ENGINE_PROGRAM_VERSION}")
  set(PROGRAM_MANIFEST "${ENGINE_PROGRAM_TEMPLATES}/windowsProgram.manifest")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc)
  configure_file(${ENGINE_PROGRAM_TEMPLATES}/windowsProgram.rc.in ${rc} @ONLY)
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${PROGRAM_MANIFEST})

  add_executable(${target} WIN32 ${P_SOURCES} ${rc})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${P_OUTPUT_NAME})
  target_link_options(${target} PRIVATE -municode)
  target_link_libraries(${target} PRIVATE ${P_LIBS})

  add_test(NAME ${target}_resources COMMAND programResources $<TARGET_FILE:${target}> ${PROGRAM_FILE_NAME})
  set_tests_properties(${target}_resources PROPERTIES TIMEOUT 300)
endfunction()
