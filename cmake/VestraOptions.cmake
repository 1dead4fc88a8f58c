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
  if(VESTRA_TSAN)
    if(VESTRA_SANITIZE)
      message(FATAL_ERROR "VESTRA_TSAN and VESTRA_SANITIZE do not go together: one build folder each")
    endif()
    target_compile_options(vestra_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(vestra_options INTERFACE -fsanitize=thread)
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

# Every Windows executable runs thread-exit destructors before mingw-w64 frees
# their thread-local storage (MingwThreadExit.cpp says why).
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_sources(vestra_options INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/MingwThreadExit.cpp>)
endif()

# Adds a library target of one source folder (a layer) from its sources and,
# after HEADERS, the headers it offers, linked to the shared options. Those
# headers are reached as "folder/Header.h" through an include root of the
# target's own that holds them alone, so a target sees its own headers and
# those of the targets it links: neither an include that climbs a layer nor
# one of another target of the same folder compiles.
function(vestra_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "HEADERS")
  add_library(${name} STATIC ${ARG_UNPARSED_ARGUMENTS})
  vestra_include_root(${name} ${ARG_HEADERS})
  target_link_libraries(${name} PUBLIC vestra_options)
endfunction()

# A target's include root: a link to each of its headers under the folder's
# name. Made anew at each configure, so a header taken off the list is gone.
function(vestra_include_root name)
  get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${layer})
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${name} lists ${header}, which ${CMAKE_CURRENT_SOURCE_DIR} does not hold")
    endif()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${layer}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC ${root})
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
