# The public headers: the entry headers of each subsystem and every project
# header they include, followed to the end. Only these are installed and
# checked; a public header that reaches an internal one (".hh") stops the
# configuration, since an installed copy could not compile.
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

# The subsystems' entry headers, and the host's code-page setting, which a
# caller of the narrow engine needs; whatever they include follows. The
# host's other service headers (the interpreter's request framework, the
# UTF-16 primitives) serve the library's own subsystems and stay internal.
file(GLOB qvgraphics_entry_headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/qvtex/*.h
  ${PROJECT_SOURCE_DIR}/qvlatex/*.h
  ${PROJECT_SOURCE_DIR}/graphics/ui/graphics_util/*.h)
list(APPEND qvgraphics_entry_headers host/codePage.h)
qvgraphics_public_headers(QVGRAPHICS_PUBLIC_HEADERS ${qvgraphics_entry_headers})
# The renderer's own, beside the engine's headers that they include.
file(GLOB qvgraphics_render_entry_headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/render/*.h)
qvgraphics_public_headers(QVGRAPHICS_RENDER_PUBLIC_HEADERS ${qvgraphics_render_entry_headers})
list(REMOVE_ITEM QVGRAPHICS_RENDER_PUBLIC_HEADERS ${QVGRAPHICS_PUBLIC_HEADERS})
set(QVGRAPHICS_GENERATED_HEADERS
  ${PROJECT_BINARY_DIR}/include/qvgraphics_export.h
  ${PROJECT_BINARY_DIR}/include/qvgraphics_version.h)
