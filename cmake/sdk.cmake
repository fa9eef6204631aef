# One helper per kind of target: every library, test suite, benchmark and fuzzer
# gets the same language level, warnings and sanitizer flags from here.

include_guard(GLOBAL)

set(SDK_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# GCC 12 at -O3 (Release) reports libstdc++'s own string and vector copies that
# it has inlined as overlapping or out-of-bounds (false positives inside
# char_traits and stl_algobase); the other build types keep these warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND SDK_WARNINGS
    $<$<CONFIG:Release>:-Wno-restrict> $<$<CONFIG:Release>:-Wno-stringop-overflow>
    $<$<CONFIG:Release>:-Wno-stringop-overread> $<$<CONFIG:Release>:-Wno-array-bounds>)
endif()

# sdk_add_library(NAME SOURCES a.cpp b.cpp DEPENDS other_lib ...)
# A module is one static library rooted at the repository top, so includes read
# "raz/baselib/mutex.hpp". More sources can be added later with target_sources.
function(sdk_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;SYSTEM_DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # Installed, the headers live under include/vexa (see cmake/install.cmake).
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vexa>)
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_SYSTEM_DEPENDS})
  if(VEXA_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  sdk_unity(${name})
endfunction()

# A unity build compiles a target as a few large files instead of one per
# source, so the shared headers are parsed once per batch. The files'
# anonymous namespaces then share one translation unit: names in them must
# not repeat across a library or a test suite.
function(sdk_unity name)
  if(NOT VEXA_UNITY)
    return()
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VEXA_UNITY_BATCH})
  # GCC takes the included sources for headers and reports their classes
  # that hold types of an anonymous namespace; each source is still its own
  # file, so those types stay private to it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# sdk_add_test(NAME SOURCES ... DEPENDS ...)
# One GoogleTest executable per module; every suite becomes its own ctest entry.
# The suites link tests/support/common's test_main. VEXA_TEST_COMPILE_OPTIONS
# is added to the suites' own files only (the test command builds them at -O0:
# the code under test keeps the build's optimisation, and the suites, which are
# most of the compile time, build about three times faster).
function(sdk_add_test name)
  if(NOT VEXA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS} ${VEXA_TEST_COMPILE_OPTIONS})
  # GCC 12 at -O2 reports std::string concatenations and copies that it has
  # inlined into test bodies as out-of-bounds accesses (false positives in
  # libstdc++'s char_traits); the suites run under AddressSanitizer instead.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} test_main)
  sdk_unity(${name})
  # Sources are added to a suite from other folders after this call: the
  # sources to build and the precompiled header are chosen once the whole
  # tree is configured.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL sdk_test_finish [[${name}]])")
  # ctest lists the suites when it starts (and again only after a rebuild):
  # one ctest entry per suite, see cmake/gtest_suites.cmake.
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(NOT EXISTS [==[$<TARGET_FILE:${name}>]==])
  # Not built (a build of some targets only): one failing entry says so.
  add_test([==[${name}_NOT_BUILT]==] [==[${CMAKE_COMMAND}]==] -E false)
  return()
endif()
if(NOT EXISTS [==[${suites_file}]==] OR [==[$<TARGET_FILE:${name}>]==] IS_NEWER_THAN [==[${suites_file}]==])
  execute_process(COMMAND [==[${CMAKE_COMMAND}]==] -D [==[TEST_EXECUTABLE=$<TARGET_FILE:${name}>]==]
    -D [==[TEST_FILE=${suites_file}]==] -D [==[TEST_ENVIRONMENT=VEXA_SOURCE_DIR=${PROJECT_SOURCE_DIR}]==]
    -D TEST_TIMEOUT=600 -D [==[TEST_LAUNCHER=${VEXA_TEST_LAUNCHER}]==] -P [==[${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake]==]
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE [==[${suites_file}]==])
    # A suite list that cannot be read fails the run instead of leaving the
    # executable's suites out of it.
    add_test([==[${name}_lists_its_suites]==] [==[${CMAKE_COMMAND}]==] -E false)
    return()
  endif()
endif()
include([==[${suites_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

function(sdk_test_finish name)
  sdk_test_select(${name})
  sdk_test_pch(${name})
endfunction()

# With VEXA_TEST_ONLY_SUITES (a file of "executable suite" lines, as the test
# command writes for the suites that started a thread), a test executable
# compiles only the sources that define one of those suites, and those that
# define no test at all (shared fixtures and helpers). The ThreadSanitizer
# build of CI compiles no more than it runs; .ci/run checks that every listed
# suite is there.
function(sdk_test_select name)
  if(NOT VEXA_TEST_ONLY_SUITES)
    return()
  endif()
  file(STRINGS ${VEXA_TEST_ONLY_SUITES} lines)
  set(wanted "")
  foreach(line IN LISTS lines)
    # "Prefix/Suite" for parameterised suites: the source names "Suite".
    string(REGEX REPLACE "^[^ ]+ " "" suite "${line}")
    string(REGEX REPLACE "^.*/" "" suite "${suite}")
    list(APPEND wanted ${suite})
  endforeach()
  get_target_property(sources ${name} SOURCES)
  get_target_property(dir ${name} SOURCE_DIR)
  set(kept "")
  set(kept_tests FALSE)
  set(index 0)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE file)
    if(NOT file MATCHES "\\.(cpp|cc|cxx)$" OR NOT EXISTS ${file})
      list(APPEND kept ${source})
      continue()
    endif()
    # Each source stays in the unity file that the whole list gives it, so
    # the files left out cannot bring private names of two others together.
    if(VEXA_UNITY)
      math(EXPR group "${index} / ${VEXA_UNITY_BATCH}")
      math(EXPR index "${index} + 1")
      set_source_files_properties(${file} TARGET_DIRECTORY ${name} PROPERTIES UNITY_GROUP "${name}_${group}")
    endif()
    file(STRINGS ${file} tests REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t]*[A-Za-z0-9_]+[ \t]*,")
    if(NOT tests)
      list(APPEND kept ${source})
      continue()
    endif()
    foreach(test IN LISTS tests)
      string(REGEX REPLACE "^[ \t]*[A-Z_]+\\([ \t]*([A-Za-z0-9_]+).*$" "\\1" suite "${test}")
      if(suite IN_LIST wanted)
        list(APPEND kept ${source})
        set(kept_tests TRUE)
        break()
      endif()
    endforeach()
  endforeach()
  # An executable with none of the suites is left whole (and not built).
  if(NOT kept_tests)
    return()
  endif()
  set_property(TARGET ${name} PROPERTY SOURCES ${kept})
  if(VEXA_UNITY)
    set_property(TARGET ${name} PROPERTY UNITY_BUILD_MODE GROUP)
  endif()
endfunction()

# GoogleTest and GoogleMock parsed once per suite, not once per file; but a
# suite that a unity build compiles as one file parses them once anyway, and a
# precompiled header would only add its own compilation.
function(sdk_test_pch name)
  get_target_property(sources ${name} SOURCES)
  list(LENGTH sources source_count)
  if(NOT VEXA_TEST_PCH OR (VEXA_UNITY AND source_count LESS_EQUAL VEXA_UNITY_BATCH))
    return()
  endif()
  target_precompile_headers(${name} PRIVATE
    <gmock/gmock.h> <gtest/gtest.h> <algorithm> <cstdint> <cstring> <functional>
    <memory> <string> <vector>)
endfunction()

# sdk_add_bench(NAME SOURCES ... DEPENDS ...)
function(sdk_add_bench name)
  if(NOT VEXA_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # The test command builds the benchmarks' own files at -O0 as it does the
  # suites' (VEXA_BENCH_COMPILE_OPTIONS): there they only get a one-pass
  # smoke run, and the libraries they time keep the build's optimisation.
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS} ${VEXA_BENCH_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
  # A smoke run with the tests: every benchmark once (the programs read
  # --benchmark_min_time=0 as one pass over small fixtures), so a benchmark
  # that crashes or trips a sanitizer fails the test command. Timing is not
  # looked at.
  if(VEXA_TESTS)
    add_test(NAME BenchSmoke.${name} COMMAND ${VEXA_TEST_LAUNCHER} $<TARGET_FILE:${name}> --benchmark_min_time=0)
    # Started before the suites, as the examples are: most take seconds.
    set_tests_properties(BenchSmoke.${name} PROPERTIES TIMEOUT 300 COST 20)
  endif()
endfunction()

# sdk_add_fuzzer(NAME SOURCES ... DEPENDS ...)
# Built only with clang when VEXA_FUZZ is on; its seed corpus lives in
# fuzz/corpus/NAME and .ci/run gives each target a short smoke run. The
# targets are left out of "all" and built together as vexa_fuzzers, so one
# sanitizer build can serve the test suites and the fuzz targets alike: the
# libraries carry the coverage hooks either way, and only the fuzz targets
# link libFuzzer.
function(sdk_add_fuzzer name)
  if(NOT VEXA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  if(NOT TARGET vexa_fuzzers)
    add_custom_target(vexa_fuzzers)
  endif()
  add_dependencies(vexa_fuzzers ${name})
  # In the test command's build the targets' own files build as the suites'
  # do (VEXA_TEST_COMPILE_OPTIONS): the libraries they feed keep the build's
  # optimisation.
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS} ${VEXA_TEST_COMPILE_OPTIONS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY VEXA_FUZZERS ${name})
endfunction()

# sdk_areas(OUT_VAR area...) lists the areas (sub-folders with a CMakeLists.txt)
# that exist below the current folder, so a module grows one folder at a time.
function(sdk_areas out)
  set(found "")
  foreach(area ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt)
      list(APPEND found ${area})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# sdk_embed_bundle(TARGET BUNDLE_DIR SYMBOL)
# Carries a resource bundle inside a library: every file of BUNDLE_DIR goes
# into the archive's read-only data (assembler .incbin), listed by a
# platform::foundation::embedded_bundle named SYMBOL (resource_bundle.hpp).
# A program linked against the library has its bundle with it, wherever the
# SDK's install lies or has been moved to. The list of files is read at
# configure time (a new file reconfigures); the bytes at build time.
function(sdk_embed_bundle target bundle_dir symbol)
  get_filename_component(bundle_name ${bundle_dir} NAME)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${bundle_dir} CONFIGURE_DEPENDS ${bundle_dir}/*)
  list(SORT files)
  set(asm "")
  set(decls "")
  set(table "")
  set(absolute "")
  set(i 0)
  foreach(file ${files})
    if(file MATCHES "[\"\\\\]")
      message(FATAL_ERROR "${bundle_dir}/${file}: a bundle file name may hold no quote or backslash")
    endif()
    string(APPEND asm "  \"${symbol}_${i}:\\n.incbin \\\"${bundle_dir}/${file}\\\"\\n${symbol}_${i}_end:\\n\"\n")
    string(APPEND table "    {\"${file}\", ${symbol}_${i}, ${symbol}_${i}_end},\n")
    string(APPEND decls "extern \"C\" const unsigned char ${symbol}_${i}[], ${symbol}_${i}_end[];\n")
    list(APPEND absolute ${bundle_dir}/${file})
    math(EXPR i "${i} + 1")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  file(CONFIGURE OUTPUT ${out} @ONLY CONTENT "// Generated by sdk_embed_bundle from ${bundle_dir}: the bundle's files as
// read-only data of this object, and their list.
#include \"platform/foundation/resource_bundle.hpp\"

asm(\".pushsection .rodata.${symbol},\\\"a\\\",@progbits\\n\"
${asm}  \".popsection\\n\");

${decls}
namespace {
const platform::foundation::embedded_file k_${symbol}_files[] = {
${table}};
}  // namespace

extern const platform::foundation::embedded_bundle ${symbol};
const platform::foundation::embedded_bundle ${symbol} = {\"${bundle_name}\", k_${symbol}_files,
                                                       sizeof k_${symbol}_files / sizeof k_${symbol}_files[0]};
")
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${absolute}" SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
