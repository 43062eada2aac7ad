# 32-bit Windows with Debian's mingw-w64 cross compiler for i686 (the posix thread
# model, whose libstdc++ has std::mutex). Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZUNTGA_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZUNTGA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUNTGA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZUNTGA_MINGW_TRIPLE}-windres)
# Libraries, headers and packages are searched only below these roots: the compiler's
# own tree, and every prefix named in CMAKE_PREFIX_PATH, so that a package installed
# for this target elsewhere (an installed zunTga, say) is found as on a native build.
set(CMAKE_FIND_ROOT_PATH /usr/${ZUNTGA_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and GoogleTest's test discovery) run through Wine.
find_program(ZUNTGA_WINE NAMES wine wine-stable)
if(ZUNTGA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZUNTGA_WINE})
endif()
