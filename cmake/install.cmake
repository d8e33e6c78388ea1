# Installation: the program and its manual page (component "tool", also
# packaged as a .deb by CPack), and the archive library with its headers, a
# CMake package configuration and a pkg-config file (component "dev").

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS quarnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES docs/quarnel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)

# The library's headers include the core platform headers by the path
# "platform/...", so those go beside them and both directories are on the
# consumer's include path.
set(pak_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/pak999999)
install(FILES
  pak999999/errors.h pak999999/format.h pak999999/reader.h pak999999/writer.h
  DESTINATION ${pak_include_dir} COMPONENT dev)
install(FILES
  platform/endian.h platform/error.h platform/file.h platform/io.h
  platform/section.h
  DESTINATION ${pak_include_dir}/platform COMPONENT dev)

foreach(target pak999999 quarnel_platform)
  target_include_directories(${target} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${pak_include_dir}>)
endforeach()
set_target_properties(quarnel_platform PROPERTIES EXPORT_NAME platform)

set(pak_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pak999999)
install(TARGETS pak999999 quarnel_platform EXPORT pak999999Targets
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

configure_file(cmake/pak999999.pc.in ${PROJECT_BINARY_DIR}/pak999999.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pak999999.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# `cpack` in the build tree makes a .deb of the program and its manual page.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list, create, extract and convert PAK archives")
set(CPACK_PACKAGE_CONTACT "quarnel developers <dev@quarnel.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only the "tool" component is packaged; the library is for building from
# source.
set(CPACK_COMPONENTS_ALL tool)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME quarnel)
set(CPACK_DEBIAN_TOOL_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, zlib1g, libdeflate0, libisal2")
include(CPack)
