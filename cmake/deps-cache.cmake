# The cache tools/deps-common fills, asked of that script itself, the one
# place that knows where it is. Sets QUARNEL_DEPS_CACHE unless the caller
# set it.
if(NOT QUARNEL_DEPS_CACHE)
  execute_process(
    COMMAND sh -c ". \"$1\" && printf %s \"$cache\"" sh
            ${CMAKE_CURRENT_LIST_DIR}/../tools/deps-common
    OUTPUT_VARIABLE QUARNEL_DEPS_CACHE
    COMMAND_ERROR_IS_FATAL ANY)
endif()
