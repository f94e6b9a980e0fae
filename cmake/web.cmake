# The browser build (TESSALY_WEB, emscripten): the generators are built natively beside it and
# run from there, and the page lands in TESSALY_WEB_OUTPUT_DIR.
include(ExternalProject)

set(TESSALY_WEB_OUTPUT_DIR "${PROJECT_BINARY_DIR}/page" CACHE PATH
    "where the page goes: index.html, page.js, tessaly.js, tessaly.wasm")

set(host_tools_dir ${PROJECT_BINARY_DIR}/host-tools)
set(host_assetgen ${host_tools_dir}/assetgen/tessaly-assetgen)
set(host_tunegen ${host_tools_dir}/tunegen/tunegen)
ExternalProject_Add(tessaly_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host-tools
  BINARY_DIR ${host_tools_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=c++
             -DTESSALY_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_tools_dir}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_assetgen} ${host_tunegen}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

# The names src/assets/ runs, standing for the native builds.
foreach(tool IN ITEMS tessaly-assetgen tunegen)
  add_executable(${tool} IMPORTED GLOBAL)
  add_dependencies(${tool} tessaly_host_tools)
endforeach()
set_target_properties(tessaly-assetgen PROPERTIES IMPORTED_LOCATION ${host_assetgen})
set_target_properties(tunegen PROPERTIES IMPORTED_LOCATION ${host_tunegen})
