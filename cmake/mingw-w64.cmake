# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (posix
# thread model), linked statically so the programs run under Wine or on a
# bench PC without extra DLLs. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESTRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESTRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESTRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VESTRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VESTRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(VESTRA_WINE wine)
if(VESTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESTRA_WINE})
endif()
