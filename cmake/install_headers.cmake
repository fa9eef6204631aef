# Installs the SDK's public headers and only the project headers they
# include under <prefix>/<dest> in the tree's folders. Run at install time,
# so what is installed always follows the headers as they are.
#
#   VEXA_SOURCE_DIR     the top of the tree
#   VEXA_HEADER_ROOTS   the public headers, as globs relative to the top
#   VEXA_HEADER_DEST    the folder under the prefix (include/vexa)

cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/public_headers.cmake")

vexa_public_headers(_roots _headers "${VEXA_SOURCE_DIR}" "${VEXA_HEADER_ROOTS}")
foreach(_header IN LISTS _headers)
  get_filename_component(_dir "${_header}" DIRECTORY)
  file(INSTALL "${VEXA_SOURCE_DIR}/${_header}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${VEXA_HEADER_DEST}/${_dir}")
endforeach()
list(LENGTH _headers _count)
message(STATUS "Installed ${_count} headers: the public ones and what they include")
