# What `cmake --install` puts under the prefix, and the files that let a
# consumer find it: the CMake package (exported targets qvgraphics::qvgraphics
# and qvgraphics::render), pkg-config files and the Debian packages of CPack.
# Everything lands in one of two components: "runtime" (the versioned shared
# libraries and the TeX tree) and "development" (headers, the unversioned
# library links, CMake and pkg-config files).
include(CMakePackageConfigHelpers)

set(qvgraphics_installed_targets qvgraphics)
set(QVGRAPHICS_PACKAGE_HAS_RENDER FALSE)
set(qvgraphics_installed_headers ${QVGRAPHICS_PUBLIC_HEADERS})
if(TARGET qvgraphics_render)
  list(APPEND qvgraphics_installed_targets qvgraphics_render)
  set(QVGRAPHICS_PACKAGE_HAS_RENDER TRUE)
  list(APPEND qvgraphics_installed_headers ${QVGRAPHICS_RENDER_PUBLIC_HEADERS})
  list(APPEND QVGRAPHICS_GENERATED_HEADERS ${PROJECT_BINARY_DIR}/include/qvgraphics_render_export.h)
endif()

foreach(header IN LISTS qvgraphics_installed_headers)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${QVGRAPHICS_INSTALL_INCLUDEDIR}/${dir} COMPONENT development)
endforeach()
install(FILES ${QVGRAPHICS_GENERATED_HEADERS} DESTINATION ${QVGRAPHICS_INSTALL_INCLUDEDIR} COMPONENT development)

install(TARGETS ${qvgraphics_installed_targets} EXPORT qvgraphicsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# The whole TeX tree the build made, whatever it holds.
if(QVGRAPHICS_WITH_LATEX)
  install(DIRECTORY ${QVGRAPHICS_BUILD_TEXDIR}/ DESTINATION ${QVGRAPHICS_INSTALL_TEXDIR} COMPONENT runtime
    USE_SOURCE_PERMISSIONS)
endif()

install(EXPORT qvgraphicsTargets NAMESPACE qvgraphics:: DESTINATION ${QVGRAPHICS_INSTALL_CMAKEDIR}
  COMPONENT development)
configure_package_config_file(cmake/qvgraphicsConfig.cmake.in ${PROJECT_BINARY_DIR}/qvgraphicsConfig.cmake
  INSTALL_DESTINATION ${QVGRAPHICS_INSTALL_CMAKEDIR})
# Before 1.0 a minor release may break the interface, so only the same
# major and minor version is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qvgraphicsConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qvgraphicsConfig.cmake ${PROJECT_BINARY_DIR}/qvgraphicsConfigVersion.cmake
  DESTINATION ${QVGRAPHICS_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config files name their prefix relative to their own directory, so a
# moved prefix still answers.
file(RELATIVE_PATH QVGRAPHICS_PKGCONFIG_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" QVGRAPHICS_PKGCONFIG_TO_PREFIX "${QVGRAPHICS_PKGCONFIG_TO_PREFIX}")
configure_file(cmake/qvgraphics.pc.in ${PROJECT_BINARY_DIR}/qvgraphics.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qvgraphics.pc DESTINATION ${QVGRAPHICS_INSTALL_PKGCONFIGDIR}
  COMPONENT development)
if(TARGET qvgraphics_render)
  configure_file(cmake/qvgraphics-render.pc.in ${PROJECT_BINARY_DIR}/qvgraphics-render.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/qvgraphics-render.pc DESTINATION ${QVGRAPHICS_INSTALL_PKGCONFIGDIR}
    COMPONENT development)
endif()

if(PROJECT_IS_TOP_LEVEL)
  include(cmake/qvgraphicsDebian.cmake)
endif()
