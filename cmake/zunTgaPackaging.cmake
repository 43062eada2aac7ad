# Release packages, made by CPack (scripts/package.sh runs it in two builds):
#   zunTga-<version>-Linux-x86_64.deb   the installed tree under /usr: the tool, the module and
#                                       its platform stand-in, the header, the CMake package,
#                                       the pkg-config file, the manual page, the completion,
#                                       and the Python package where it is built
#   zunTga-<version>-win32.zip          zuntga.exe, zunTga.fll, zunPltfm.dll, the header and a
#                                       README for Windows users, in one folder
set(CPACK_PACKAGE_NAME zunTga)
set(CPACK_PACKAGE_VENDOR "zunTga")
set(CPACK_PACKAGE_CONTACT "zunTga developers <zuntga@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TGA image-format plug-in module zunTga.fll and its command-line host zuntga")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  # One folder a user unpacks anywhere: the tool finds the module beside itself, and the module
  # finds zunPltfm.dll beside itself.
  # The folder's layout is the zip's alone: its rules are excluded from a full install, so
  # `cmake --install` gives the ordinary tree of zunTgaInstall.cmake, and only CPack, which
  # installs this component by name, lays the folder out.
  set(zuntga_archive windows_archive)
  if(TARGET zuntga)
    install(PROGRAMS $<TARGET_FILE:zuntga> DESTINATION . COMPONENT ${zuntga_archive} EXCLUDE_FROM_ALL)
    # The README is the tool's: it shows the user zuntga.exe first.
    install(FILES ${PROJECT_SOURCE_DIR}/tools/zuntga/share/README-windows.txt DESTINATION . RENAME README.txt
            COMPONENT ${zuntga_archive} EXCLUDE_FROM_ALL)
  endif()
  install(PROGRAMS $<TARGET_FILE:zunTga> $<TARGET_FILE:zunPltfm> DESTINATION . COMPONENT ${zuntga_archive}
          EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/include/zunTga.h DESTINATION . COMPONENT ${zuntga_archive} EXCLUDE_FROM_ALL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL ${zuntga_archive})
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_ARCHIVE_FILE_NAME zunTga-${PROJECT_VERSION}-win32)
  set(CPACK_PACKAGE_FILE_NAME zunTga-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_FILE_NAME zunTga-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_PACKAGE_NAME zuntga)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "TGA image-format plug-in module and its command-line host\n zunTga.fll reads and writes TGA images for a host imaging application;\n zuntga converts, checks and inspects TGA files through it.")
  # The dependencies are the Debian packages the binaries link (libspng, the C and C++
  # runtimes), found by dpkg-shlibdeps; the module's platform library comes with the package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ZUNTGA_OUTPUT_DIR})
  if(zuntga_python_found)
    # The Python package's native part is built for one version of the interpreter; it
    # imports NumPy, and Pillow and Dask for its plug-in and its batch conversion.
    set(py ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
    math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= ${py}~), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor}), python3-numpy")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-pil")
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-distributed")
  endif()
endif()
include(CPack)
