# The version is set once, in project(VERSION ...); it reaches the code through
# the generated VestraVersion.h of the vestra_version target.
set(VESTRA_VERSION_PATCH_OR_ZERO 0)
if(PROJECT_VERSION_PATCH)
  set(VESTRA_VERSION_PATCH_OR_ZERO ${PROJECT_VERSION_PATCH})
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/VestraVersion.h.in
  ${PROJECT_BINARY_DIR}/generated/VestraVersion.h @ONLY)
add_library(vestra_version INTERFACE)
target_include_directories(vestra_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
