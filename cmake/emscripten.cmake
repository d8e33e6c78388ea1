# WebAssembly build with Debian's emscripten: its own toolchain file, plus
# the prefix where tools/web-deps builds zlib and libdeflate for it.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# The same default as tools/web-deps; try_compile projects get it again
# from the environment.
if(NOT QUARNEL_WEB_PREFIX)
  if(DEFINED ENV{QUARNEL_WEB_CACHE})
    set(QUARNEL_WEB_PREFIX "$ENV{QUARNEL_WEB_CACHE}/prefix")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(QUARNEL_WEB_PREFIX "$ENV{XDG_CACHE_HOME}/quarnel-web/prefix")
  else()
    set(QUARNEL_WEB_PREFIX "$ENV{HOME}/.cache/quarnel-web/prefix")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUARNEL_WEB_PREFIX)
list(APPEND CMAKE_FIND_ROOT_PATH "${QUARNEL_WEB_PREFIX}")
