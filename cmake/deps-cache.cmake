# The cache tools/deps-common fills, found as it finds it:
# $QUARNEL_CACHE, or quarnel under $XDG_CACHE_HOME or ~/.cache. Sets
# QUARNEL_DEPS_CACHE unless the caller set it.
if(NOT QUARNEL_DEPS_CACHE)
  if(DEFINED ENV{QUARNEL_CACHE})
    set(QUARNEL_DEPS_CACHE "$ENV{QUARNEL_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(QUARNEL_DEPS_CACHE "$ENV{XDG_CACHE_HOME}/quarnel")
  else()
    set(QUARNEL_DEPS_CACHE "$ENV{HOME}/.cache/quarnel")
  endif()
endif()
