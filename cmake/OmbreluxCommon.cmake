# Build settings shared by every folder of the project.

if(OMBRELUX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(OMBRELUX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings in our own code; CI and developers make them errors (OMBRELUX_WERROR, which .ci/run turns
# on), while anyone else who builds gets them as warnings, whatever their compiler's version finds.
# Generated code is built without these flags.
option(OMBRELUX_WERROR "Treat warnings in the project's own code as errors" OFF)
set(OMBRELUX_WARNING_FLAGS -Wall -Wextra -Wno-missing-field-initializers)
if(OMBRELUX_WERROR)
  # GCC 12 reports -Wrestrict inside libstdc++'s string code at -O3 where no overlap can happen (a known
  # false positive of that release): it stays a warning so that the Release build is not refused for it.
  list(APPEND OMBRELUX_WARNING_FLAGS -Werror -Wno-error=restrict)
endif()
function(ombrelux_warnings target)
  target_compile_options(${target} PRIVATE ${OMBRELUX_WARNING_FLAGS})
endfunction()

# The studio's larger libraries compile their sources in batches (a unity build: each batch is one
# translation unit), so that the Qt and standard headers they share are parsed, and their inline code
# compiled, once per batch instead of once per file: on two cores the eight libraries that use it took 164 s
# in place of 450 s (docs/performance.md). A file that cannot share a batch (file-local names another
# file of the library also defines) is named in SKIP and compiled on its own; every library builds as one
# batch (-DOMBRELUX_UNITY_BATCH_SIZE=0), so any split of it into batches does too. OMBRELUX_UNITY=OFF
# compiles every file on its own (quicker rebuilds of one changed file).
option(OMBRELUX_UNITY "Compile the larger libraries and the test programs in batches of sources (unity build)" ON)
set(OMBRELUX_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build (0: one batch per library)")
#
# A build without batches parses those headers once per file. OMBRELUX_PCH (used only without batches)
# precompiles the library and Qt headers most files share (cmake/precompiled.h) once per target instead:
# CI's sanitizer build compiles every file on its own to find a missing include of the project's own
# headers, and the precompiled header keeps that build within its time.
option(OMBRELUX_PCH "Without unity batches: precompile the common library and Qt headers once per target" OFF)
function(ombrelux_unity target)
  cmake_parse_arguments(U "" "" "SKIP" ${ARGN})
  if(OMBRELUX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OMBRELUX_UNITY_BATCH_SIZE})
    if(U_SKIP)
      set_source_files_properties(${U_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  elseif(OMBRELUX_PCH)
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/precompiled.h>")
  endif()
endfunction()

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

# ombrelux_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV ...] [TIMEOUT s])
# One gtest executable, registered with ctest as one test.
function(ombrelux_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV;UNITY_SKIP" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  ombrelux_warnings(${T_NAME})
  # A test program of several files compiles them in batches too (GoogleTest and Qt parsed once per
  # batch). A fixture in an anonymous namespace of a file that is included into a batch is no longer in
  # "the main file", for which GCC's -Wsubobject-linkage makes its exception: the warning says nothing
  # about a batch, so it is off for these programs.
  #
  # Without batches, a precompiled header pays only in a program of several files: building it takes
  # some 15 s of compiler time in CI's sanitizer build and saves some 2.5 s in each file that uses it, so
  # a program of fewer than six source files (headers not counted) compiles its files as they are.
  set(_files ${T_SOURCES})
  list(FILTER _files INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH _files _count)
  if(OMBRELUX_UNITY AND _count GREATER 1)
    ombrelux_unity(${T_NAME} SKIP ${T_UNITY_SKIP})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${T_NAME} PRIVATE -Wno-subobject-linkage)
    endif()
  elseif(NOT OMBRELUX_UNITY AND OMBRELUX_PCH AND _count GREATER_EQUAL 6)
    ombrelux_unity(${T_NAME})
    target_compile_definitions(${T_NAME} PRIVATE OMBRELUX_PCH_GTEST)
  endif()
  # The test program's own code is compiled without optimisation in every build type: what it tests are
  # the libraries, built as configured, and optimising the test bodies (GoogleTest's macros above all)
  # took some 40% of their build time.
  target_compile_options(${T_NAME} PRIVATE -O0)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  # No test opens a real serial port: an empty OMBRELUX_SERIAL_PORTS maps none (a test names its own
  # pseudo-terminals).
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OMBRELUX_SOURCE_DIR=${CMAKE_SOURCE_DIR};OMBRELUX_PROGRAM_DIR=${OMBRELUX_PROGRAM_DIR};OMBRELUX_SERIAL_PORTS=;${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# ombrelux_add_fuzzers(LIBS ... [INCLUDES ...])
# One libFuzzer executable for each fuzz/*.cpp of the calling folder, linked with the given libraries
# (a fuzz build only, OMBRELUX_FUZZ; scripts/run-fuzzers.sh runs every target it finds). tests/fuzz is on
# its include path for fuzz_check.h, the check every target asserts with.
# A field driver of the runtime, called from its folder below runtime/field/: its sources join
# ombrelux_runtime, its folder is on the runtime's include path, and RegisterFieldDrivers calls its
# registration function (void REGISTER()). Does nothing where the runtime is not built (a fuzz build of
# the folder alone).
function(ombrelux_field_driver)
  cmake_parse_arguments(D "" "REGISTER" "SOURCES" ${ARGN})
  if(NOT TARGET ombrelux_runtime)
    return() # a fuzz build of the folder alone
  endif()
  list(TRANSFORM D_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  target_sources(ombrelux_runtime PRIVATE ${D_SOURCES})
  target_include_directories(ombrelux_runtime PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY OMBRELUX_FIELD_DRIVERS ${D_REGISTER})
endfunction()

function(ombrelux_add_fuzzers)
  cmake_parse_arguments(F "" "" "LIBS;INCLUDES" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(src IN LISTS _sources)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${F_INCLUDES} ${PROJECT_SOURCE_DIR}/tests/fuzz)
    ombrelux_warnings(${name})
  endforeach()
endfunction()

if(OMBRELUX_FUZZ)
  # Undefined behaviour ends the run as a crash does, so that a fuzz run cannot pass over it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
