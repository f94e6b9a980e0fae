# The Windows builds (preset `windows`, toolchain cmake/mingw-w64-x86_64.cmake; preset
# `windows32`, cmake/mingw-w64-i686.cmake): the shell, display, scene, overlay and music sources
# compiled over the system's own headers and linked against its DLLs. No SDL, no headless
# backend, no libpng or libsndfile tools.
enable_language(RC)
find_package(Threads REQUIRED)
# Only system DLLs at run time: the C++ and thread runtimes are linked in. No link time in the
# header, so the same sources give the same executable (the release's zips compare it).
add_link_options(-static $<$<CONFIG:Release>:-s> -Wl,--no-insert-timestamp)

# The generators run on the build machine, so they are built by its own compiler.
include(cmake/host-generators.cmake)

option(TESSALY_WINDOWS_TESTS "cross-build the unit tests instead of the executable" OFF)
if(TESSALY_WINDOWS_TESTS)
  include(cmake/windows-tests.cmake)
  return()
endif()

add_subdirectory(src/platform)
add_subdirectory(src/assets)
add_subdirectory(src/music)
add_subdirectory(src/api)
add_subdirectory(src/sound)
add_subdirectory(src)
