# The SDK's public headers and the project headers they include (followed
# through their quoted includes, which name files from the top of the
# tree). Shared by the install step and the check of the public headers.
#
#   vexa_public_headers(<roots-out> <all-out> <source-dir> <globs>)
#     <roots-out>  the headers the globs (relative to <source-dir>) name; a
#                  glob written "-<glob>" takes what it names out again
#     <all-out>    those and every project header they include, sorted

function(vexa_public_headers roots_out all_out source_dir globs)
  set(roots "")
  set(left_out "")
  foreach(glob IN LISTS globs)
    if(glob MATCHES "^-(.*)$")
      file(GLOB found RELATIVE "${source_dir}" "${source_dir}/${CMAKE_MATCH_1}")
      list(APPEND left_out ${found})
    else()
      file(GLOB found RELATIVE "${source_dir}" "${source_dir}/${glob}")
      list(APPEND roots ${found})
    endif()
  endforeach()
  if(left_out)
    list(REMOVE_ITEM roots ${left_out})
  endif()
  set(pending ${roots})
  set(headers "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST headers OR NOT EXISTS "${source_dir}/${header}")
      continue()
    endif()
    list(APPEND headers "${header}")
    file(STRINGS "${source_dir}/${header}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" include "${line}")
      list(APPEND pending "${include}")
    endforeach()
  endwhile()
  list(SORT roots)
  list(SORT headers)
  set(${roots_out} "${roots}" PARENT_SCOPE)
  set(${all_out} "${headers}" PARENT_SCOPE)
endfunction()
