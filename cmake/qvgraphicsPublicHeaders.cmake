# The public headers: the entry headers of each subsystem and every project
# header they include, followed to the end. Only these are installed; a public
# header that reaches an internal one (".hh") stops the configuration, since
# an installed copy could not compile.
function(qvgraphics_public_headers out)
  set(pending ${ARGN})
  set(found)
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    if(header MATCHES "\\.hh$")
      message(FATAL_ERROR "A public header includes the internal header ${header}")
    endif()
    list(APPEND found ${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      # Generated headers (the export and version headers) are installed apart.
      if(EXISTS ${PROJECT_SOURCE_DIR}/${included})
        list(APPEND pending ${included})
      endif()
    endforeach()
  endwhile()
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
