# The page ships with the program in the release archives: the single file
# quarnel.html beside the program, and from the static build also
# quarnel-<version>-web.zip, the site in a folder of that name, for any
# static host. Both come from the web build (the web preset, `make web`),
# which another compiler makes: it must be built first.

set(QUARNEL_WEB_BUILD ${PROJECT_SOURCE_DIR}/build-web CACHE PATH
    "The web build whose page the release archives ship")
set(QUARNEL_WEB_SITE_FILES index.html app.js style.css quarnel-worker.js quarnel.wasm)

# Installs quarnel.html into destination; the remaining arguments go to
# install(), a COMPONENT for instance. Installing without the web build
# stops with what to do, not install()'s bare "cannot find".
function(quarnel_install_page destination)
  set(page ${QUARNEL_WEB_BUILD}/quarnel.html)
  install(CODE "if(NOT EXISTS \"${page}\")
  message(FATAL_ERROR \"${page} is missing: build the page first (make web)\")
endif()" ${ARGN})
  install(FILES ${page} DESTINATION ${destination} ${ARGN})
endfunction()

# Makes quarnel-<version>-web.zip in the build tree with every build.
function(quarnel_web_zip)
  set(name quarnel-${PROJECT_VERSION}-web)
  set(site ${QUARNEL_WEB_BUILD}/site)
  list(TRANSFORM QUARNEL_WEB_SITE_FILES PREPEND ${site}/ OUTPUT_VARIABLE files)
  foreach(file ${files})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: build the page first (make web)")
    endif()
  endforeach()
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${name} ${name}.zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${files} ${name}/
    COMMAND ${CMAKE_COMMAND} -E tar cf ${name}.zip --format=zip ${name}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${name}
    DEPENDS ${files}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
  add_custom_target(web_zip ALL DEPENDS ${PROJECT_BINARY_DIR}/${name}.zip)
endfunction()
