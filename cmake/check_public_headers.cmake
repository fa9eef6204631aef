# Checks the public headers (run as a test): every one says who owns what
# it hands out and what it is handed (a line starting "// Ownership:"), and
# no installed header is an internal one (a folder named "internal", which
# holds what tests reach of a class and is never installed), and no
# installed header carries a test hook (a member or a comment that is there
# for the tests: they reach a class's internals through an access struct of
# an internal header, friend of the class).
#
#   VEXA_SOURCE_DIR     the top of the tree
#   VEXA_HEADER_ROOTS   the public headers, as globs relative to the top

cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/public_headers.cmake")

vexa_public_headers(roots headers "${VEXA_SOURCE_DIR}" "${VEXA_HEADER_ROOTS}")
set(faults "")
foreach(header IN LISTS roots)
  file(STRINGS "${VEXA_SOURCE_DIR}/${header}" owned REGEX "^// Ownership: ")
  if(NOT owned)
    list(APPEND faults "${header}: no \"// Ownership:\" line")
  endif()
endforeach()
foreach(header IN LISTS headers)
  if(header MATCHES "(^|/)internal/")
    list(APPEND faults "${header}: an internal header would be installed")
  endif()
endforeach()
set(hooks "ForTesting|[Ff]or[ _]testing|resetToDefaults|imageLoads|sentFrameRates|[Ff]or tests|\\(tests\\)|[Ee]xposed for|touch_script")
foreach(header IN LISTS headers)
  file(STRINGS "${VEXA_SOURCE_DIR}/${header}" hooked REGEX "${hooks}")
  foreach(line IN LISTS hooked)
    string(STRIP "${line}" line)
    list(APPEND faults "${header}: a test hook in an installed header: ${line}")
  endforeach()
endforeach()
list(LENGTH roots nroots)
list(LENGTH headers nheaders)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Public headers:\n  ${text}")
endif()
message(STATUS "${nroots} public headers, ${nheaders} installed with what they include")
