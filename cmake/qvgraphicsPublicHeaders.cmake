# The public headers, listed by name: the API as the README names it and
# every project header those include. Only these are installed and checked.
# The list must be closed under #include: a listed header that reaches an
# unlisted one, or an internal one (".hh"), stops the configuration, since
# an installed copy could not compile. Other ".h" files (the host services
# the subsystems use among themselves, the LaTeX renderer's inner parts, the
# TeX font names the renderer shares with the engine) stay in the tree.
function(qvgraphics_public_headers out)
  set(listed ${ARGN})
  foreach(header IN LISTS listed)
    if(header MATCHES "\\.hh$")
      message(FATAL_ERROR "The internal header ${header} is listed as public")
    endif()
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      # Generated headers (the export and version headers) are installed apart.
      if(EXISTS ${PROJECT_SOURCE_DIR}/${included} AND NOT included IN_LIST listed)
        message(FATAL_ERROR "The public header ${header} includes ${included}, which is not listed as public")
      endif()
    endforeach()
  endforeach()
  list(SORT listed)
  set(${out} ${listed} PARENT_SCOPE)
endfunction()

qvgraphics_public_headers(QVGRAPHICS_PUBLIC_HEADERS
  qvtex/QVTexParser.h
  qvtex/TexTypes.h
  qvlatex/LaTeXParser.h
  qvlatex/LaTeXSetting.h
  qvlatex/DVIParser.h
  qvlatex/DVI.h
  # The formula cache's budget, which the README tells callers to set.
  qvlatex/DVIRegistry.h
  # The settings of the formula cache on disk.
  qvlatex/DVIDiskCache.h
  graphics/ui/graphics_util/callbackHandler.h
  graphics/ui/graphics_util/contextIDs.h
  graphics/ui/graphics_util/contextManager.h
  # The settings of this machine's host services a caller makes.
  host/codePage.h
  host/installation.h
  host/texEngine.h
  # Included by contextIDs.h.
  host/runtime.h)
# The renderer's own; the engine's headers they include are listed above.
set(qvgraphics_render_headers
  render/LabelRequest.h
  render/Renderer.h)
qvgraphics_public_headers(QVGRAPHICS_RENDER_PUBLIC_HEADERS ${QVGRAPHICS_PUBLIC_HEADERS} ${qvgraphics_render_headers})
list(REMOVE_ITEM QVGRAPHICS_RENDER_PUBLIC_HEADERS ${QVGRAPHICS_PUBLIC_HEADERS})
set(QVGRAPHICS_GENERATED_HEADERS
  ${PROJECT_BINARY_DIR}/include/qvgraphics_export.h
  ${PROJECT_BINARY_DIR}/include/qvgraphics_version.h)
