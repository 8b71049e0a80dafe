# Debian packages through CPack (`cpack -G DEB` in the build directory): the
# runtime component becomes libqvgraphics0 (the shared libraries and the TeX
# tree), the development component libqvgraphics-dev (headers, library links,
# CMake and pkg-config files), the tools component qvgraphics-tools (qvlabel
# and its manual page). All install under /usr, the libraries in the
# multiarch folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvgraphics)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description starts with its own summary line
# (CPACK_PACKAGE_DESCRIPTION_SUMMARY would be put before every one).
set(CPACK_PACKAGE_VENDOR "qvgraphics")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Staged through DESTDIR, so that install steps see the prefix the package
# installs to (qvlabel records no library path under /usr).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET qvlabel)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Packages ship stripped programs and libraries, as Debian's do.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "qvgraphics maintainers <maintainers@qvgraphics.invalid>")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libqvgraphics${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "plot-label typesetting in a TeX subset, LaTeX rendering and drawing\nThe qvgraphics libraries lay out plot labels written in a subset of TeX,\nrender LaTeX formulas to DVI with a confined pdfTeX, and draw both with\nCairo and FreeType; this package holds the shared libraries and the TeX tree\nthey typeset with.")
# The loader's cache is refreshed by the ldconfig trigger as well as by the
# maintainer scripts CPack writes.
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/triggers)
# The libraries' own dependencies come from dpkg-shlibdeps; the shlibs file
# lets packages built against this one depend on it in turn.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
if(QVGRAPHICS_WITH_LATEX)
  # The tree's format loads only into the pdfTeX that dumped it, which the
  # library also runs by its path: the very package version it was built with.
  get_filename_component(qvgraphics_pdftex_file ${QVGRAPHICS_PDFTEX} REALPATH)
  execute_process(COMMAND dpkg-query -S ${qvgraphics_pdftex_file} OUTPUT_VARIABLE qvgraphics_pdftex_owner
                  RESULT_VARIABLE qvgraphics_pdftex_unowned OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(qvgraphics_pdftex_unowned EQUAL 0)
    string(REGEX REPLACE ":.*" "" qvgraphics_pdftex_package "${qvgraphics_pdftex_owner}")
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${qvgraphics_pdftex_package}
                    OUTPUT_VARIABLE qvgraphics_pdftex_version OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${qvgraphics_pdftex_package} (= ${qvgraphics_pdftex_version})")
  else()
    message(WARNING "${QVGRAPHICS_PDFTEX} belongs to no Debian package; the Debian package will not name it")
  endif()
endif()

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqvgraphics-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "plot-label typesetting and drawing: development files\nThe headers of the qvgraphics libraries, their CMake package\n(find_package(qvgraphics)) and pkg-config modules (qvgraphics,\nqvgraphics-render).")
# The headers use Boost's header-only parts, and the CMake package finds
# them; the renderer's header uses Cairo's, found through pkg-config.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${PROJECT_VERSION}), libboost-dev (>= 1.74)")
if(TARGET qvgraphics_render)
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ", libcairo2-dev, pkg-config")
endif()

if(TARGET qvlabel)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME qvgraphics-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
  set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "plot labels and LaTeX formulas drawn from the command line\nqvlabel draws plot labels in a TeX subset and LaTeX formulas to PNG, SVG, PDF,\nEPS or PostScript pictures, or reports their extent as JSON, one at a time or\na batch on every core.")
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
  # dpkg-shlibdeps finds this build's own libraries in the build tree (they
  # are in another package); the dependency on that package is named below.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QVGRAPHICS_BUILD_LIBDIR})
  # The libraries of this build, at this version exactly; the renderer's
  # fonts: Helvetica and Times (the default base fonts), TeX's Computer
  # Modern outlines and the text companion fonts.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${PROJECT_VERSION}), fonts-urw-base35, texlive-base, cm-super-minimal")
endif()

# Each package carries the licence and a changelog as Debian asks, in its own
# documentation folder. The changelog names the version; its date is
# SOURCE_DATE_EPOCH when set, else that of the source's last commit when
# configuring (else the time of configuring), so that the same sources make
# the same packages.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP qvgraphics_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE qvgraphics_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE qvgraphics_no_commit)
  if(qvgraphics_no_commit EQUAL 0 AND qvgraphics_commit_time)
    set(ENV{SOURCE_DATE_EPOCH} ${qvgraphics_commit_time})
    string(TIMESTAMP qvgraphics_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    string(TIMESTAMP qvgraphics_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
endif()
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    RENAME copyright COMPONENT ${component})
  set(changelog ${PROJECT_BINARY_DIR}/debian/${component}/changelog)
  file(WRITE ${changelog}
    "qvgraphics (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Version ${PROJECT_VERSION}, packaged with CPack from the qvgraphics sources.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${qvgraphics_changelog_date}\n")
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${changelog} ${changelog}.gz
    DEPENDS ${changelog} VERBATIM)
  add_custom_target(qvgraphics_${component}_changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

include(CPack)
