# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (posix
# thread model), linked statically so the programs run under Wine or on a
# bench PC without extra DLLs. Tests run through Wine.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-base.cmake)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through Wine by way of the runner that tells a program
# Wine never started from one that failed.
find_program(VESTRA_WINE wine)
if(VESTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
endif()
