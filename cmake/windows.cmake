# The Windows build (preset `windows`, toolchain cmake/mingw-w64-x86_64.cmake): the shell,
# display, scene, overlay and music sources compiled over the system's own headers and linked
# against its DLLs. No SDL, no headless backend, no libpng or libsndfile tools.
enable_language(RC)
find_package(Threads REQUIRED)
# Only system DLLs at run time: the C++ and thread runtimes are linked in.
add_link_options(-static $<$<CONFIG:Release>:-s>)

# The generators run on the build machine, so they are built by its own compiler.
include(ExternalProject)
set(host_bin ${CMAKE_BINARY_DIR}/host-generators/bin)
ExternalProject_Add(host_generators
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host-generators
  BINARY_DIR ${CMAKE_BINARY_DIR}/host-generators
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTESSALY_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_bin}/tessaly-assetgen ${host_bin}/tunegen)
foreach(generator tessaly-assetgen tunegen)
  add_executable(${generator} IMPORTED GLOBAL)
  set_target_properties(${generator} PROPERTIES IMPORTED_LOCATION ${host_bin}/${generator})
  add_dependencies(${generator} host_generators)
endforeach()

option(TESSALY_WINDOWS_TESTS "cross-build the unit tests instead of the executable" OFF)
if(TESSALY_WINDOWS_TESTS)
  include(cmake/windows-tests.cmake)
  return()
endif()

add_subdirectory(src/platform/windows)
add_subdirectory(src/assets)
add_subdirectory(src/music)
add_subdirectory(src)
