# The version macros of include/zunTga.h must name the version of project(): a
# host reads one, the CMake package and pkg-config file carry the other. A bump of
# one without the other stops the configure step.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/zunTga.h _zuntga_version_lines
  REGEX "^#define ZUNTGA_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+ *$")
foreach(_zuntga_part MAJOR MINOR PATCH)
  set(_zuntga_header_value "")
  foreach(_zuntga_line IN LISTS _zuntga_version_lines)
    if(_zuntga_line MATCHES "^#define ZUNTGA_VERSION_${_zuntga_part} +([0-9]+)")
      set(_zuntga_header_value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT _zuntga_header_value STREQUAL "${PROJECT_VERSION_${_zuntga_part}}")
    message(FATAL_ERROR "include/zunTga.h says ZUNTGA_VERSION_${_zuntga_part} '${_zuntga_header_value}', "
                        "project() says ${PROJECT_VERSION_${_zuntga_part}} (version ${PROJECT_VERSION}): "
                        "make them the same")
  endif()
endforeach()
# An edit of the header runs the check again at the next build.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/zunTga.h)
