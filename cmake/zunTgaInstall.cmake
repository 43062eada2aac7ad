# What `cmake --install` puts where:
#   bin/zuntga                                    the command-line host (tools/zuntga)
#   lib/zunTga/zunTga.fll, lib/zunTga/libzunPltfm.so   the module beside its platform library
#   include/zunTga.h                              the host interface
#   lib/cmake/zunTga/                             find_package(zunTga)
#   lib/pkgconfig/zunTga.pc                       pkg-config zunTga
#   share/man/man1/zuntga.1                       the tool's manual page
#   share/bash-completion/completions/zuntga      its bash completion
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZUNTGA_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/zunTga)
set(ZUNTGA_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zunTga)

# The module finds the platform library beside itself ($ORIGIN), so both go to one folder.
install(TARGETS zunTga zunPltfm
  LIBRARY DESTINATION ${ZUNTGA_INSTALL_MODULE_DIR}
  RUNTIME DESTINATION ${ZUNTGA_INSTALL_MODULE_DIR}
  ARCHIVE DESTINATION ${ZUNTGA_INSTALL_MODULE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zunTga.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The platform library's file names as built: the target's own prefix (none on
# Windows, where it is zunPltfm.dll) and, for linking on Windows, its import library.
get_target_property(ZUNTGA_PLATFORM_PREFIX zunPltfm PREFIX)
if(NOT ZUNTGA_PLATFORM_PREFIX AND NOT ZUNTGA_PLATFORM_PREFIX STREQUAL "")
  set(ZUNTGA_PLATFORM_PREFIX ${CMAKE_SHARED_LIBRARY_PREFIX})
endif()
set(ZUNTGA_PLATFORM_LIBRARY_NAME ${ZUNTGA_PLATFORM_PREFIX}zunPltfm${CMAKE_SHARED_LIBRARY_SUFFIX})
set(ZUNTGA_PLATFORM_IMPLIB_NAME "")
if(WIN32)
  set(ZUNTGA_PLATFORM_IMPLIB_NAME ${CMAKE_IMPORT_LIBRARY_PREFIX}zunPltfm${CMAKE_IMPORT_LIBRARY_SUFFIX})
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zunTgaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/zunTgaConfig.cmake
  INSTALL_DESTINATION ${ZUNTGA_INSTALL_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR ZUNTGA_INSTALL_MODULE_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/zunTgaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/zunTgaConfig.cmake ${PROJECT_BINARY_DIR}/cmake/zunTgaConfigVersion.cmake
  DESTINATION ${ZUNTGA_INSTALL_CMAKE_DIR})

# The .pc file locates the prefix from its own folder, so an installed tree can be moved.
file(RELATIVE_PATH ZUNTGA_PC_TO_PREFIX /zuntga-prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /zuntga-prefix)
# RELATIVE_PATH ends a path that climbs with a slash ("../../"), which would double the
# slash in every path of the file built on it.
string(REGEX REPLACE "/+$" "" ZUNTGA_PC_TO_PREFIX "${ZUNTGA_PC_TO_PREFIX}")
set(ZUNTGA_PC_LIBS "")
if(CMAKE_DL_LIBS)
  set(ZUNTGA_PC_LIBS "-l${CMAKE_DL_LIBS}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zunTga.pc.in ${PROJECT_BINARY_DIR}/cmake/zunTga.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/zunTga.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The tool's manual page and bash completion (tools/zuntga/share), where man and
# bash-completion look for them under the prefix.
if(ZUNTGA_BUILD_TOOLS)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/zuntga/share/zuntga.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/zuntga/share/zuntga.bash
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME zuntga)
endif()

# ---- Documentation: share/doc/zunTga/ ---------------------------------------------
#   share/doc/zunTga/README.md                    the README
#   share/doc/zunTga/docs/*.md                    docs/, the integrator's guide (host-guide.md) among them
# docs/ keeps its folder, so that the README's links to docs/... hold in the tree too.
file(GLOB ZUNTGA_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${ZUNTGA_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
