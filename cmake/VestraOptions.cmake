# Compile options every target of ours links through vestra_options, so flags stay
# on targets instead of leaking in globally.
add_library(vestra_options INTERFACE)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(vestra_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
  if(VESTRA_WERROR)
    target_compile_options(vestra_options INTERFACE -Werror)
  endif()
  if(VESTRA_SANITIZE)
    target_compile_options(vestra_options INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(vestra_options INTERFACE -fsanitize=address,undefined)
  endif()
  if(VESTRA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "VESTRA_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    target_compile_options(vestra_options INTERFACE
      -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
    target_link_options(vestra_options INTERFACE -fsanitize=address,undefined)
  endif()
elseif(MSVC)
  target_compile_options(vestra_options INTERFACE /W4 $<$<BOOL:${VESTRA_WERROR}>:/WX>)
endif()

# Adds a library target for one source folder, linked to the shared options.
function(vestra_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC vestra_options)
endfunction()

# The Windows resource of an executable: the application icon (VESTRA_ICON_ICO,
# made by packaging/icons) and a version block filled from project(VERSION). VESTRA_FILE_DESCRIPTION and
# VESTRA_INTERNAL_NAME describe the program.
function(vestra_add_windows_resource target)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/vestra.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # The icon is rendered at build time (packaging/icons).
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
    OBJECT_DEPENDS ${VESTRA_ICON_ICO})
  add_dependencies(${target} vestra_icons)
endfunction()
