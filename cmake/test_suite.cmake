# tessaly_add_test_suite(NAME [WINDOWS] [CORPUS] SOURCES files... LIBRARIES targets...
#                        [LABELS labels...] [PROPERTIES name value...])
# Declares one GoogleTest executable, NAME, for every build that has tests. Linux builds hand
# its tests to ctest (with LABELS and PROPERTIES). The windows-tests preset cross-builds only the
# suites marked WINDOWS, into the top of its build folder, and hands each to ctest as one test
# run under Wine (cmake/windows-tests.cmake).
# CORPUS passes the path of the shared XM corpus beside the project root as TESSALY_XM_CORPUS
# (under Wine that Linux path is a path on drive Z:).
set(TESSALY_XM_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/xm-corpus" CACHE PATH
    "the shared XM corpus the corpus tests read (absent on a user's clone)")

function(tessaly_add_test_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 suite "WINDOWS;CORPUS" "" "SOURCES;LIBRARIES;LABELS;PROPERTIES")
  if(TESSALY_WINDOWS_TESTS AND NOT suite_WINDOWS)
    return()
  endif()
  add_executable(${name} ${suite_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${suite_LIBRARIES} GTest::gtest_main)
  if(suite_CORPUS)
    target_compile_definitions(${name} PRIVATE TESSALY_XM_CORPUS="${TESSALY_XM_CORPUS_DIR}")
  endif()
  if(TESSALY_WINDOWS_TESTS)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
    # One Wine start per suite: a start per test would take minutes.
    add_test(NAME ${name} COMMAND ${name})
    return()
  endif()
  set(properties ${suite_PROPERTIES})
  if(suite_LABELS)
    list(APPEND properties LABELS "${suite_LABELS}")
  endif()
  if(properties)
    gtest_discover_tests(${name} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name})
  endif()
endfunction()
