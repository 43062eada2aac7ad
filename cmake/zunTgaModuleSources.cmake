# The module's sources, listed once for the project's build and the fuzzing build:
# ZUNTGA_MODULE_SOURCES (everything but the exports) and ZUNTGA_MODULE_ENTRY_SOURCES
# (the two exports and the load entry), under ZUNTGA_MODULE_ROOT.
set(ZUNTGA_MODULE_SOURCES
  ${ZUNTGA_MODULE_ROOT}/plugin/descriptor.cpp
  ${ZUNTGA_MODULE_ROOT}/plugin/operation_table.cpp
  ${ZUNTGA_MODULE_ROOT}/plugin/write_formats.cpp
  ${ZUNTGA_MODULE_ROOT}/plugin/close_instance.cpp
  ${ZUNTGA_MODULE_ROOT}/host/host_stream.cpp
  ${ZUNTGA_MODULE_ROOT}/host/heap_block.cpp
  ${ZUNTGA_MODULE_ROOT}/tga/format/tga_header.cpp)
file(GLOB _zuntga_module_globbed CONFIGURE_DEPENDS
  ${ZUNTGA_MODULE_ROOT}/tga/read/*.cpp
  ${ZUNTGA_MODULE_ROOT}/tga/write/*.cpp
  ${ZUNTGA_MODULE_ROOT}/tga/kernels/*.cpp)
list(APPEND ZUNTGA_MODULE_SOURCES ${_zuntga_module_globbed})
set(ZUNTGA_MODULE_ENTRY_SOURCES
  ${ZUNTGA_MODULE_ROOT}/plugin/get_plug_info.cpp
  ${ZUNTGA_MODULE_ROOT}/plugin/get_plug_struct.cpp
  ${ZUNTGA_MODULE_ROOT}/plugin/dll_entry.cpp)
