# WebAssembly (wasm32, an ILP32 target like the 32-bit hosts) with Debian's emscripten
# package. Its prebuilt system libraries (the C and C++ runtime, with and without
# exceptions) are used as installed: nothing is fetched at build time, so no port
# (-sUSE_*) may be named. EMSCRIPTEN_ROOT_PATH may name another installation.
if(NOT EMSCRIPTEN_ROOT_PATH)
  if(DEFINED ENV{EMSCRIPTEN} AND NOT "$ENV{EMSCRIPTEN}" STREQUAL "")
    set(EMSCRIPTEN_ROOT_PATH "$ENV{EMSCRIPTEN}")
  else()
    set(EMSCRIPTEN_ROOT_PATH /usr/share/emscripten)
  endif()
endif()
if(NOT EXISTS "${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "no Emscripten at ${EMSCRIPTEN_ROOT_PATH}: install Debian's emscripten package "
                      "(or set EMSCRIPTEN_ROOT_PATH)")
endif()
include("${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake")
# Debian's emscripten runs its JavaScript passes on the machine's node with Debian's
# node-acorn, installed under /usr/share/nodejs, where only Debian's own node looks: a
# node from elsewhere is told the folder when linking.
if(EXISTS /usr/share/nodejs/acorn)
  set(_zuntga_node_path /usr/share/nodejs)
  if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
    set(_zuntga_node_path "$ENV{NODE_PATH}:/usr/share/nodejs")
  endif()
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${_zuntga_node_path})
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${_zuntga_node_path})
endif()
