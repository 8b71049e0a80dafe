# Where the pieces go, once installed and in the build tree. The build tree
# mirrors the installed layout, so that the library finds its TeX tree by one
# rule in both places: the tree's path relative to the library's directory.
#
# On a multiarch system (Debian and its kin) the libraries go to
# lib/<triplet> whatever the prefix, where a Debian package must put them, so
# that one build serves `cmake --install` and `cpack -G DEB` alike: the
# library's way to its TeX tree is fixed when it is built.
# -DCMAKE_INSTALL_LIBDIR=lib chooses the plain folder.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)

# Public headers keep their folders under a directory of their own, so that
# "host/" and "graphics/" do not land among the system's headers.
set(QVGRAPHICS_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/qvgraphics)
set(QVGRAPHICS_INSTALL_TEXDIR ${CMAKE_INSTALL_DATADIR}/qvgraphics)
set(QVGRAPHICS_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qvgraphics)
set(QVGRAPHICS_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

foreach(dir CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix: the installed library finds its TeX tree "
                        "relative to its own directory, so that the prefix can move")
  endif()
endforeach()
file(RELATIVE_PATH QVGRAPHICS_TREE_FROM_LIBRARY ${CMAKE_INSTALL_FULL_LIBDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/qvgraphics)

# A parent project's output directory is respected; the tree then sits at the
# same relative place from it.
if(CMAKE_LIBRARY_OUTPUT_DIRECTORY)
  set(QVGRAPHICS_BUILD_LIBDIR ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
else()
  set(QVGRAPHICS_BUILD_LIBDIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
endif()
get_filename_component(QVGRAPHICS_BUILD_TEXDIR ${QVGRAPHICS_BUILD_LIBDIR}/${QVGRAPHICS_TREE_FROM_LIBRARY} ABSOLUTE)
