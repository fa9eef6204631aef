# Installs the SDK's public headers and only the project headers they
# include (followed through their quoted includes, which name files from the
# top of the tree), under <prefix>/<dest> in the tree's folders. Run at
# install time, so what is installed always follows the headers as they are.
#
#   VEXA_SOURCE_DIR     the top of the tree
#   VEXA_HEADER_ROOTS   the public headers, as globs relative to the top
#   VEXA_HEADER_DEST    the folder under the prefix (include/vexa)

cmake_policy(VERSION 3.25)

set(_roots "")
foreach(_glob IN LISTS VEXA_HEADER_ROOTS)
  file(GLOB _found RELATIVE "${VEXA_SOURCE_DIR}" "${VEXA_SOURCE_DIR}/${_glob}")
  list(APPEND _roots ${_found})
endforeach()

set(_pending ${_roots})
set(_headers "")
while(_pending)
  list(POP_FRONT _pending _header)
  if(_header IN_LIST _headers OR NOT EXISTS "${VEXA_SOURCE_DIR}/${_header}")
    continue()
  endif()
  list(APPEND _headers "${_header}")
  file(STRINGS "${VEXA_SOURCE_DIR}/${_header}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _include "${_line}")
    list(APPEND _pending "${_include}")
  endforeach()
endwhile()

list(SORT _headers)
foreach(_header IN LISTS _headers)
  get_filename_component(_dir "${_header}" DIRECTORY)
  file(INSTALL "${VEXA_SOURCE_DIR}/${_header}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${VEXA_HEADER_DEST}/${_dir}")
endforeach()
list(LENGTH _headers _count)
message(STATUS "Installed ${_count} headers: the public ones and what they include")
