# WebAssembly build with Debian's emscripten: its own toolchain file, plus
# the prefix where tools/web-deps builds zlib and libdeflate for it.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Where tools/web-deps builds; try_compile projects get it again from the
# environment.
if(NOT QUARNEL_WEB_PREFIX)
  include(${CMAKE_CURRENT_LIST_DIR}/deps-cache.cmake)
  set(QUARNEL_WEB_PREFIX "${QUARNEL_DEPS_CACHE}/web")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUARNEL_WEB_PREFIX)
list(APPEND CMAKE_FIND_ROOT_PATH "${QUARNEL_WEB_PREFIX}")
