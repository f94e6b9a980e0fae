# The browser build (TESSALY_WEB, emscripten): the generators are built natively beside it and
# run from there, and the page lands in TESSALY_WEB_OUTPUT_DIR.
set(TESSALY_WEB_OUTPUT_DIR "${PROJECT_BINARY_DIR}/page" CACHE PATH
    "where the page goes: index.html, page.js, tessaly.js, tessaly.wasm")

include(cmake/host-generators.cmake)
