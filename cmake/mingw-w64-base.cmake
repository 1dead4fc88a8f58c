# The mingw-w64 compilers (posix thread model) and where to look for Windows
# libraries. Shared by the project's cross build and the build of Qt for
# Windows, whose cache key hashes this file: keep it to the compiler setup.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESTRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESTRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESTRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VESTRA_MINGW_PREFIX}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VESTRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
