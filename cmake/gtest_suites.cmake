# Script mode: lists the test suites of one GoogleTest executable and writes a
# ctest file with one test per suite, run as --gtest_filter=Suite.*.
#
#   cmake -D TEST_EXECUTABLE=exe -D TEST_FILE=out.cmake -D TEST_ENVIRONMENT=K=V
#         -D TEST_TIMEOUT=s -P gtest_suites.cmake
#
# One process per suite instead of one per case: most cases take a few
# milliseconds, and starting a sanitizer-instrumented executable once per case
# cost more than the cases themselves. A suite's cases still run in the order
# they are written, and a failing case is named in the suite's output.
# Suites whose cases are all disabled get no test.

foreach(var TEST_EXECUTABLE TEST_FILE TEST_TIMEOUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "gtest_suites.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}${listing_errors}")
endif()

# Parameter values printed after "#" may hold any character; only the names
# before them matter.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites "")
set(suite "")
set(runnable FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    if(suite AND runnable)
      list(APPEND suites "${suite}")
    endif()
    set(suite "${CMAKE_MATCH_1}")
    set(runnable FALSE)
    if(suite MATCHES "(^|/)DISABLED_")
      set(suite "")
    endif()
  elseif(line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      set(runnable TRUE)
    endif()
  endif()
endforeach()
if(suite AND runnable)
  list(APPEND suites "${suite}")
endif()
if(NOT suites)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite")
endif()

# An optional launcher (TEST_LAUNCHER) runs each suite's process.
set(launcher "")
if(TEST_LAUNCHER)
  set(launcher "[==[${TEST_LAUNCHER}]==] ")
endif()
set(content "")
foreach(suite IN LISTS suites)
  string(APPEND content
    "add_test([==[${suite}]==] ${launcher}[==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT}"
    " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
endforeach()
file(WRITE "${TEST_FILE}" "${content}")
