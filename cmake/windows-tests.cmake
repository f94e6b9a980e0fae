# Preset `windows-tests`: the unit tests that need no Linux backend (loader, replayer, mixer,
# scene and overlay arithmetic), cross-built for 64-bit Windows to run under Wine. They catch
# what differs on the Windows ABI and C runtime (32-bit long, msvcrt). The code under test is
# compiled over our own portable platform layer and the headless backend, as on Linux; the
# system's APIs are tested by the executable's smoke test instead.
add_compile_definitions(TESSALY_PORTABLE_PLATFORM)

add_subdirectory(src/platform)
add_subdirectory(src/assets)
add_subdirectory(src/music)
add_subdirectory(src)

# GoogleTest from Debian's sources (package googletest), built by the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(tests ${PROJECT_SOURCE_DIR}/tests)
file(GLOB loader_tests CONFIGURE_DEPENDS ${tests}/music/loader_*_test.cpp)
# Every other music test but the sound output's threads and the embedded tune's.
file(GLOB replayer_tests CONFIGURE_DEPENDS ${tests}/music/*_test.cpp)
list(FILTER replayer_tests EXCLUDE REGEX "/(loader_[a-z_]*|sound_output|tune_[a-z_]*)_test\\.cpp$")
file(GLOB scene_tests CONFIGURE_DEPENDS ${tests}/scene/*_test.cpp)
file(GLOB overlay_tests CONFIGURE_DEPENDS ${tests}/overlay/*_test.cpp)
foreach(suite music_loader music_replayer scene overlay)
  string(REGEX REPLACE "^music_" "" group ${suite})
  add_executable(test_${suite} ${${group}_tests})
  target_include_directories(test_${suite} PRIVATE ${tests})
  target_link_libraries(test_${suite} PRIVATE tessaly_core tessaly_platform_headless
                                              GTest::gtest_main)
  # Under Wine the Linux path of the corpus is a path on drive Z:.
  target_compile_definitions(test_${suite}
                             PRIVATE TESSALY_XM_CORPUS="${PROJECT_SOURCE_DIR}/../shared/xm-corpus")
  set_target_properties(test_${suite} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endforeach()
