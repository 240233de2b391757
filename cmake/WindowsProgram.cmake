# windows_gui_program(<target> OUTPUT_NAME <file name without .exe>
#                     DESCRIPTION <text> SOURCES <files...> [LIBS <libs...>])
# A Windows GUI program (i686, wWinMain entry) with the programs' manifest
# (administrator rights, common controls 6) and a version resource that names
# the file. Further resource scripts go into SOURCES.
# Its first code restricts the library search to the system folder
# (foundation/Framework/programEntryWin32.cpp, the entry point), and its
# import table may name only the libraries below.
# Its tests: the program's own resources and headers read back from the built
# file (<target>_resources), and its imports (<target>_imports); add_test
# lines of the caller start the program.

set(ENGINE_PROGRAM_VERSION "1.0.0.0" CACHE STRING "Version written into the programs' version resources")
set(ENGINE_PROGRAM_PRODUCT "Installer engine" CACHE STRING "Product name in the programs' version resources")
set(ENGINE_PROGRAM_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})

# The libraries a program may import: those the system always takes from its
# own folder, whatever lies beside the program. All but comctl32 are "known
# DLLs" of every Windows the programs run on (the loader maps them from the
# system folder by name and never searches the program's folder for them);
# comctl32 comes through the manifest's side-by-side dependency on common
# controls 6. The list is what the programs need, not every known DLL: a new
# import has to be added here on purpose. Any other library (winmm for the
# wizard's sound, psapi) is loaded at run time by its full path in the
# system folder (Platform::LoadSystemLibrary).
set(ENGINE_PROGRAM_IMPORTS kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 msvcrt comctl32)
find_program(ENGINE_PYTHON NAMES python3 REQUIRED)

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
  target_link_options(${target} PRIVATE -municode -Wl,-u,_ProgramEntry -Wl,-e,_ProgramEntry)
  target_link_libraries(${target} PRIVATE ${P_LIBS} foundation)

  add_test(NAME ${target}_resources COMMAND programResources $<TARGET_FILE:${target}> ${PROGRAM_FILE_NAME})
  set_tests_properties(${target}_resources PROPERTIES TIMEOUT 300)
  add_test(NAME ${target}_imports
    COMMAND ${ENGINE_PYTHON} ${PROJECT_SOURCE_DIR}/tools/peImports/pe-imports --objdump ${CMAKE_OBJDUMP}
            --allow "${ENGINE_PROGRAM_IMPORTS}" $<TARGET_FILE:${target}>)
  set_tests_properties(${target}_imports PROPERTIES TIMEOUT 300)
endfunction()
