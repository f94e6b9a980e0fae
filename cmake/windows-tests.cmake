# Preset `windows-tests`: the unit tests that need no Linux backend (loader, replayer, mixer,
# scene and overlay arithmetic), cross-built for 64-bit Windows to run under Wine. They catch
# what differs on the Windows ABI and C runtime (32-bit long, msvcrt). The code under test is
# compiled over our own portable platform layer and the headless backend, as on Linux; the
# system's APIs are tested by the executable's smoke test instead.
add_compile_definitions(TESSALY_PORTABLE_PLATFORM)
# ctest runs each suite under Wine (`ctest --preset windows-tests`).
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/windows/gtest_wine.sh)
enable_testing()

add_subdirectory(src/platform)
add_subdirectory(src/assets)
add_subdirectory(src/music)
add_subdirectory(src/api)
add_subdirectory(src/sound)
add_subdirectory(src)

# GoogleTest from Debian's sources (package googletest), built by the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The suites that are marked WINDOWS in these folders (tessaly_add_test_suite).
include(cmake/test_suite.cmake)
foreach(folder music scene overlay)
  add_subdirectory(tests/${folder})
endforeach()
