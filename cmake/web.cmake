# The browser's front end (quarnel9/web.cc and web/worker.js) instead of the
# command line, and the site around it:
#   site/           index.html, app.js, style.css from web/, the worker
#                   (quarnel-worker.js) and beside it quarnel.wasm
#   quarnel.html    one self-contained file: the page with its script and
#                   style inlined and the worker's source, wasm included,
#                   in a text script (tools/web-single)

# Debian's interpreter, the one python3-pytest installs into.
find_program(QUARNEL_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# The worker script runs inside emscripten's module JS, after it.
set(QUARNEL_WEB_LINK_OPTIONS
  -fwasm-exceptions
  -sENVIRONMENT=worker,node
  -sALLOW_MEMORY_GROWTH=1
  -sFORCE_FILESYSTEM=1
  -lworkerfs.js
  -sEXPORTED_FUNCTIONS=_quarnel_run
  -sEXPORTED_RUNTIME_METHODS=ccall,FS,WORKERFS,MEMFS
  --post-js ${PROJECT_SOURCE_DIR}/web/worker.js)

function(quarnel_worker target output)
  add_executable(${target} ${PROJECT_SOURCE_DIR}/quarnel9/web.cc)
  target_link_libraries(${target} PRIVATE quarnel_jobs pak999999 quarnel_zip)
  target_link_options(${target} PRIVATE ${QUARNEL_WEB_LINK_OPTIONS} ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output} SUFFIX .js
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/worker.js)
endfunction()

# Served: quarnel.js loads quarnel.wasm from beside itself.
quarnel_worker(quarnel_worker quarnel)
# From disk, and under Node.js, which would fetch() a file path: the wasm
# inlined.
quarnel_worker(quarnel_worker_single quarnel-single -sSINGLE_FILE=1)

set(site ${PROJECT_BINARY_DIR}/site)
set(page ${PROJECT_SOURCE_DIR}/web/index.html ${PROJECT_SOURCE_DIR}/web/app.js
         ${PROJECT_SOURCE_DIR}/web/style.css)
add_custom_command(
  OUTPUT ${site}/index.html ${site}/app.js ${site}/style.css
         ${site}/quarnel-worker.js ${site}/quarnel.wasm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${site}
  COMMAND ${CMAKE_COMMAND} -E copy ${page} ${site}/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/quarnel.js ${site}/quarnel-worker.js
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/quarnel.wasm ${site}/quarnel.wasm
  DEPENDS quarnel_worker ${page}
  VERBATIM)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/quarnel.html
  COMMAND ${QUARNEL_PYTHON} ${PROJECT_SOURCE_DIR}/tools/web-single
          ${PROJECT_SOURCE_DIR}/web ${PROJECT_BINARY_DIR}/quarnel-single.js
          ${PROJECT_BINARY_DIR}/quarnel.html
  DEPENDS quarnel_worker_single ${page} ${PROJECT_SOURCE_DIR}/tools/web-single
  VERBATIM)
add_custom_target(site ALL DEPENDS
  ${site}/index.html ${site}/quarnel-worker.js ${PROJECT_BINARY_DIR}/quarnel.html)

# The jobs in the worker under Node.js, beside the Linux program (build/ by
# default) on the same inputs.
enable_testing()
find_program(QUARNEL_NODE NAMES node nodejs REQUIRED)
set(QUARNEL_LINUX_PROGRAM ${PROJECT_SOURCE_DIR}/build/quarnel CACHE FILEPATH
    "The Linux program the web build is compared with")
add_test(NAME web_node
         COMMAND ${QUARNEL_PYTHON} -m pytest -q -p no:cacheprovider
                 ${PROJECT_SOURCE_DIR}/tests/wasm)
set_tests_properties(web_node PROPERTIES ENVIRONMENT
  "QUARNEL_LINUX=${QUARNEL_LINUX_PROGRAM};QUARNEL_NODE=${QUARNEL_NODE};QUARNEL_WORKER=${PROJECT_BINARY_DIR}/quarnel-single.js")

# The page itself in Chromium, served and opened from disk (tests/web).
add_test(NAME web_page COMMAND ${PROJECT_SOURCE_DIR}/tests/web/run)
set_tests_properties(web_page PROPERTIES ENVIRONMENT
  "QUARNEL=${QUARNEL_LINUX_PROGRAM};QUARNEL_WEB=${PROJECT_BINARY_DIR}")
