# 32-bit Windows (i686) with mingw-w64, posix threads, static run-time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Static liblzma and friends that tools/setup-deps builds for Windows.
if(NOT ENGINE_WINDOWS_DEPS)
  get_filename_component(ENGINE_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/deps/i686-w64-mingw32 ABSOLUTE)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${ENGINE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under wine through the project's runner.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/winerun)
