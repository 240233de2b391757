# Shared build rules: compiler flags, and one function that turns a module
# folder into a static library, its test executable and its fuzz targets.

# Messages carry source paths relative to the project root.
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(WIN32)
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
  add_link_options(-static -static-libgcc -static-libstdc++)
  # A release program ships without its symbol table and debug sections
  # (the run time's own come with the static libraries): about 1.5 MB less
  # for every setup to carry and for the uninstaller to copy of itself.
  add_link_options($<$<CONFIG:Release>:-s>)
endif()

if(ENGINE_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=${ENGINE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ENGINE_SANITIZE})
endif()

if(ENGINE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
else()
  if(CMAKE_CROSSCOMPILING)
    # GoogleTest for Windows is built from the source Debian ships.
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()
if(ENGINE_BENCHMARKS AND NOT WIN32)
  find_package(benchmark REQUIRED)
endif()

# The project's own code builds without warnings; the CI presets make every
# warning an error from here on (third-party code above is not affected).
if(ENGINE_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

find_package(Threads REQUIRED)

# The test programs' main, Engine::test_main: natively GoogleTest's; the
# Windows test programs have one of their own, GoogleTest's followed by a
# wait until no other thread of the process is still starting
# (foundation/testing/testMainWin32.cpp says why).
if(NOT ENGINE_FUZZ)
  if(CMAKE_CROSSCOMPILING)
    add_library(engine_test_main STATIC ${PROJECT_SOURCE_DIR}/foundation/testing/testMainWin32.cpp
      ${PROJECT_SOURCE_DIR}/foundation/testing/threadStartsWin32.cpp)
    target_include_directories(engine_test_main PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(engine_test_main PUBLIC GTest::gtest)
  else()
    add_library(engine_test_main INTERFACE)
    target_link_libraries(engine_test_main INTERFACE GTest::gtest_main)
  endif()
  add_library(Engine::test_main ALIAS engine_test_main)
endif()

# Compression libraries, as imported targets Engine::zlib and Engine::lzma.
# Natively Debian's packages; for Windows the mingw zlib and the liblzma that
# tools/setup-deps cross-builds into ENGINE_WINDOWS_DEPS (static).
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
add_library(Engine::zlib INTERFACE IMPORTED)
target_link_libraries(Engine::zlib INTERFACE ZLIB::ZLIB)
if(WIN32)
  find_path(ENGINE_LZMA_INCLUDE lzma.h REQUIRED)
  find_library(ENGINE_LZMA_LIBRARY NAMES liblzma.a lzma REQUIRED)
  add_library(Engine::lzma STATIC IMPORTED)
  set_target_properties(Engine::lzma PROPERTIES IMPORTED_LOCATION ${ENGINE_LZMA_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ENGINE_LZMA_INCLUDE} INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
else()
  find_package(LibLZMA REQUIRED)
  add_library(Engine::lzma INTERFACE IMPORTED)
  target_link_libraries(Engine::lzma INTERFACE LibLZMA::LibLZMA)
endif()
if(NOT WIN32)
  # Natively, tests that need keys or signatures use OpenSSL.
  find_package(OpenSSL REQUIRED)
endif()

# engine_module(<name> DEPS <libs...> [TEST_DEPS <libs...>])
# engine_fuzz_target(<target> <source> <library>...)
# A libFuzzer target and its ctest entry. It starts from its committed seeds
# (fuzz/seeds/<source name>/ beside the source, read only); what it finds
# goes to a corpus folder in the build tree.
function(engine_fuzz_target t f)
  get_filename_component(base ${f} NAME_WE)
  add_executable(${t} ${f})
  target_link_libraries(${t} PRIVATE ${ARGN})
  target_link_options(${t} PRIVATE -fsanitize=fuzzer)
  get_filename_component(dir ${f} ABSOLUTE)
  get_filename_component(dir ${dir} DIRECTORY)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${base})
  file(MAKE_DIRECTORY ${corpus})
  set(seeds)
  if(IS_DIRECTORY ${dir}/seeds/${base})
    set(seeds ${dir}/seeds/${base})
  endif()
  add_test(NAME ${t} COMMAND ${t} ${corpus} ${seeds} -max_total_time=${ENGINE_FUZZ_SECONDS} -timeout=10
                             -rss_limit_mb=1024)
endfunction()

# Sources: every .cpp under the current folder except tests/, fuzz/ and
# bench/ folders and folders (at any depth) that have a CMakeLists.txt of
# their own (a program or a test program built by its own lines); files ending in
# Win32.cpp build only for Windows and files ending in Posix.cpp only
# elsewhere.
function(engine_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources)
  set(tests)
  set(fuzzers)
  set(benches)
  foreach(f IN LISTS all_sources)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    # The nearest folder above the file, below the module's own, that has a
    # CMakeLists.txt of its own.
    get_filename_component(dir ${rel} DIRECTORY)
    set(own FALSE)
    while(dir AND NOT own)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        set(own TRUE)
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(own)
      # a subfolder that builds its own targets
    elseif(rel MATCHES "(^|/)tests/")
      list(APPEND tests ${f})
    elseif(rel MATCHES "(^|/)fuzz/")
      list(APPEND fuzzers ${f})
    elseif(rel MATCHES "(^|/)bench/")
      list(APPEND benches ${f})
    elseif(rel MATCHES "(^|/)testing/")
      # shared test helpers: built by their own target
    elseif(rel MATCHES "Win32\\.cpp$")
      if(WIN32)
        list(APPEND sources ${f})
      endif()
    elseif(rel MATCHES "Posix\\.cpp$")
      if(NOT WIN32)
        list(APPEND sources ${f})
      endif()
    else()
      list(APPEND sources ${f})
    endif()
  endforeach()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS} Threads::Threads)

  if(ENGINE_FUZZ)
    foreach(f IN LISTS fuzzers)
      get_filename_component(base ${f} NAME_WE)
      engine_fuzz_target(${name}_fuzz_${base} ${f} ${name} ${M_TEST_DEPS})
    endforeach()
    return()
  endif()

  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} Engine::test_main GTest::gtest)
    # One ctest entry per test case, listed when ctest runs (so that the
    # Windows executables are listed under wine, through the emulator, and
    # only once each until they are rebuilt).
    # Under wine every test shares one prefix, where cases of one executable
    # may use the same fixed paths: they take turns, while executables still
    # run side by side.
    set(lock)
    if(WIN32)
      set(lock RESOURCE_LOCK ${name}_tests)
    endif()
    gtest_discover_tests(${name}_tests TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                         PROPERTIES TIMEOUT 900 ${lock})
  endif()

  if(ENGINE_BENCHMARKS AND benches AND NOT WIN32)
    add_executable(${name}_bench ${benches})
    target_link_libraries(${name}_bench PRIVATE ${name} ${M_TEST_DEPS} benchmark::benchmark_main)
  endif()
endfunction()

# engine_wine_script_test(<test name> <script> [ARGS <argument>...] [TIMEOUT <seconds>]
#                         [FAIL_REGULAR_EXPRESSION <regex>...])
# Windows only: a shell script that runs programs under wine in a session of
# its own (most of them on tools/wine-harness.sh) and checks from outside,
# run in this build folder. TIMEOUT is 600 s unless given. Besides its exit
# code, a line with "FAILED" (what the harness's fail prints, and the UI
# driver for a step that did not pass) fails the test, and so does one that
# a FAIL_REGULAR_EXPRESSION matches: a check that a script counted and then
# lost (in a subshell, say) still fails its entry.
function(engine_wine_script_test name script)
  cmake_parse_arguments(W "" "TIMEOUT" "ARGS;FAIL_REGULAR_EXPRESSION" ${ARGN})
  if(NOT W_TIMEOUT)
    set(W_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${script} ${W_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(patterns FAILED ${W_FAIL_REGULAR_EXPRESSION})
  list(REMOVE_DUPLICATES patterns)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${W_TIMEOUT} FAIL_REGULAR_EXPRESSION "${patterns}")
endfunction()

# engine_wine_links_test(<test name> <case> <test executable target>)
# Windows only: a case of tools/wine-links, the executable's Wine* tests run
# under wine over links planted from Linux and checked from outside.
function(engine_wine_links_test name case target)
  engine_wine_script_test(${name} ${PROJECT_SOURCE_DIR}/tools/wine-links
    ARGS ${case} ${PROJECT_SOURCE_DIR}/tools/winerun $<TARGET_FILE:${target}> TIMEOUT 300)
endfunction()

# engine_production_target(<target>...)
# Marks the programs that are shipped (and the tools a publisher runs): what
# they link, directly or through other targets, must hold no test support.
function(engine_production_target)
  set_property(GLOBAL APPEND PROPERTY ENGINE_PRODUCTION_TARGETS ${ARGN})
endfunction()

# The links of a target, direct and through other targets, into the
# variable out (target names only, each once).
function(_engine_linked_targets target out)
  set(seen ${${out}})
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${t} ${property})
      if(NOT links)
        continue()
      endif()
      foreach(link IN LISTS links)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(TARGET ${link} AND NOT link IN_LIST seen)
          list(APPEND seen ${link})
          list(APPEND queue ${link})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Called once at the end of the configuration: a production target that
# links a *_testing library (test doubles, fixtures) stops the configure.
function(engine_check_production_links)
  get_property(targets GLOBAL PROPERTY ENGINE_PRODUCTION_TARGETS)
  foreach(target IN LISTS targets)
    set(linked "")
    _engine_linked_targets(${target} linked)
    foreach(link IN LISTS linked)
      if(link MATCHES "_testing$")
        message(FATAL_ERROR "${target} is shipped but links the test support ${link}")
      endif()
    endforeach()
  endforeach()
endfunction()
