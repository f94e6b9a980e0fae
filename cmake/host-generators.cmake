# The build-time generators (scene assets, tune) built by the build machine's own compiler, for
# builds whose compiler targets another system (Windows, the browser). The targets
# tessaly-assetgen and tunegen then name these native programs, so src/assets/ runs them as the
# native build does and every build embeds the same bytes.
include(ExternalProject)
set(host_generators_bin ${CMAKE_BINARY_DIR}/host-generators/bin)
ExternalProject_Add(host_generators
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host-generators
  BINARY_DIR ${CMAKE_BINARY_DIR}/host-generators
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=c++
             -DTESSALY_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_generators_bin}/tessaly-assetgen ${host_generators_bin}/tunegen)
foreach(generator tessaly-assetgen tunegen)
  add_executable(${generator} IMPORTED GLOBAL)
  set_target_properties(${generator} PROPERTIES IMPORTED_LOCATION ${host_generators_bin}/${generator})
  add_dependencies(${generator} host_generators)
endforeach()
