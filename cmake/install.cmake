# Installation, in components:
#   tool    the program, its manual page and its bash completion
#   doc     README.md and LICENSE
#   dev     the archive library: headers under include/pak999999/, the
#           static libraries, a CMake package configuration, a pkg-config file
#   debian  the copyright file and changelog a .deb needs; installed only
#           when asked for by name (cpack asks)
# cpack packs the release build's program as a .deb and the static build's
# (QUARNEL_STATIC, `make dist`) as a .tar.gz, with the page beside the
# program; the static build also zips the page's site
# (cmake/release-page.cmake).
# The jobs library (jobs/) is not installed: it is the front ends' own, its
# calls change with them, and it would bring the ZIP codecs and their
# libraries along; the archive library is the API kept stable.

include(CMakePackageConfigHelpers)

# The version appears in a few files that are not generated; a release that
# forgets one of them stops here rather than shipping two numbers.
file(STRINGS docs/quarnel.1 man_title REGEX "^\\.TH ")
if(NOT man_title MATCHES "\"quarnel ${PROJECT_VERSION}\"")
  message(FATAL_ERROR "docs/quarnel.1 does not name version ${PROJECT_VERSION}: ${man_title}")
endif()
file(STRINGS packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^quarnel \\(${PROJECT_VERSION}-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}: ${changelog_top}")
endif()
set(debian_revision ${CMAKE_MATCH_1})

# Manual pages and the changelog go out compressed, as Debian's policy asks;
# man reads them either way.
foreach(doc docs/quarnel.1 packaging/changelog)
  get_filename_component(doc_name ${doc} NAME)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${doc_name}.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${doc} > ${PROJECT_BINARY_DIR}/${doc_name}.gz
    DEPENDS ${doc})
  list(APPEND compressed_docs ${PROJECT_BINARY_DIR}/${doc_name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})

install(TARGETS quarnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${PROJECT_BINARY_DIR}/quarnel.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES packaging/quarnel.bash RENAME quarnel
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT tool)
if(QUARNEL_STATIC)
  include(cmake/release-page.cmake)
  quarnel_install_page(${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  quarnel_web_zip()
endif()

# The release archive shows them at its top; an installed tree keeps them
# with the other documentation.
if(QUARNEL_STATIC)
  set(doc_dir .)
else()
  set(doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES README.md LICENSE DESTINATION ${doc_dir} COMPONENT doc)

# Debian's machine-readable copyright file, holding the licence's text.
file(READ LICENSE licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quarnel

Files: *
Copyright: 2026 the quarnel authors
License: Expat
 ${licence}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz RENAME changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

# The installed headers keep the source tree's layout under a root of their
# own, include/pak999999/, which is the users' include directory: they write
# <pak999999/...>, and each header finds the ones it names ("base/...",
# "platform/...") as it does in the tree. The lower layers' headers that the
# library's own need go there too, and nothing goes elsewhere in include/.
set(pak_include_root ${CMAKE_INSTALL_INCLUDEDIR}/pak999999)
install(FILES
  pak999999/edit.h pak999999/errors.h pak999999/format.h pak999999/reader.h pak999999/writer.h
  ${PROJECT_BINARY_DIR}/include/pak999999/version.h
  DESTINATION ${pak_include_root}/pak999999 COMPONENT dev)
install(FILES
  base/endian.h base/error.h base/io.h base/section.h
  DESTINATION ${pak_include_root}/base COMPONENT dev)
install(FILES platform/file.h
  DESTINATION ${pak_include_root}/platform COMPONENT dev)
set_target_properties(quarnel_base PROPERTIES EXPORT_NAME base)
set_target_properties(quarnel_platform PROPERTIES EXPORT_NAME platform)

set(pak_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pak999999)
install(TARGETS pak999999 quarnel_platform quarnel_base EXPORT pak999999Targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(EXPORT pak999999Targets NAMESPACE pak999999::
  DESTINATION ${pak_cmake_dir} COMPONENT dev)
configure_package_config_file(cmake/pak999999Config.cmake.in
  ${PROJECT_BINARY_DIR}/pak999999Config.cmake
  INSTALL_DESTINATION ${pak_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pak999999ConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/pak999999Config.cmake
  ${PROJECT_BINARY_DIR}/pak999999ConfigVersion.cmake
  DESTINATION ${pak_cmake_dir} COMPONENT dev)

# pkg-config finds the prefix from where the .pc file lies, so the tree can
# be installed under another --prefix or DESTDIR than configured; that needs
# the climb from the library directory, however deep (lib/x86_64-linux-gnu
# on Debian), and absolute directories as they are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(pc_prefix ${CMAKE_INSTALL_PREFIX})
  set(pc_includedir ${CMAKE_INSTALL_FULL_INCLUDEDIR}/pak999999)
  set(pc_libdir ${CMAKE_INSTALL_FULL_LIBDIR})
else()
  file(RELATIVE_PATH pc_climb /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  set(pc_prefix "\${pcfiledir}/${pc_climb}")
  set(pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/pak999999")
  set(pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
configure_file(cmake/pak999999.pc.in ${PROJECT_BINARY_DIR}/pak999999.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pak999999.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the quarnel authors")
set(CPACK_PACKAGE_CONTACT "quarnel developers <dev@quarnel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list, create, extract and convert PAK archives")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
if(QUARNEL_STATIC)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_COMPONENTS_ALL tool doc)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME quarnel-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_COMPONENTS_ALL tool debian)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_NAME quarnel)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${debian_revision})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # CPack puts the summary first; this is the extended description after it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A PAK archive is one file holding member files back to back and a directory
of fixed 64-byte entries, each with a name of at most 56 bytes.
quarnel lists an archive's members with their sizes, packs every regular file
under a directory, extracts an archive under safe lower-case paths, and
converts an archive to a ZIP file with Deflate entries and any ZIP file back.")
endif()
include(CPack)
