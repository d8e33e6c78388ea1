# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread
# model). The libraries Debian has no mingw package for are found in the
# prefix tools/windows-deps builds; the tests run under wine through
# tools/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Where tools/windows-deps builds; try_compile projects get it again from
# the environment.
if(NOT QUARNEL_WINDOWS_PREFIX)
  include(${CMAKE_CURRENT_LIST_DIR}/deps-cache.cmake)
  set(QUARNEL_WINDOWS_PREFIX "${QUARNEL_DEPS_CACHE}/windows")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUARNEL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${QUARNEL_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained exe: the C and C++ runtimes and winpthreads linked in,
# and zlib's static archive rather than its import library (wine's prefix
# would hide a missing zlib1.dll that real Windows lacks).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run")
