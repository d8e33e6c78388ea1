# The Windows release, made by `cpack -G ZIP` in build-windows/:
# quarnel-<version>-win64.zip holding quarnel.exe, the page (quarnel.html,
# from the web build: cmake/release-page.cmake), README.md, LICENSE and the
# manual as plain text. The library is for building from source on Debian
# and is not part of it.

find_program(QUARNEL_GROFF groff REQUIRED)
# Plain ASCII, no bold or underline by overstriking: readable in any
# Windows editor.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/quarnel.txt
  COMMAND ${QUARNEL_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/docs/quarnel.1
          > ${PROJECT_BINARY_DIR}/quarnel.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/quarnel.1
  VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${PROJECT_BINARY_DIR}/quarnel.txt)

install(TARGETS quarnel RUNTIME DESTINATION .)
include(cmake/release-page.cmake)
quarnel_install_page(.)
install(FILES README.md ${PROJECT_BINARY_DIR}/quarnel.txt DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES LICENSE DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME quarnel-${PROJECT_VERSION}-win64)
include(CPack)
