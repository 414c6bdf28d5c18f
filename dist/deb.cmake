# The Debian package, made by CPack (make deb): velkat and yat in /usr/bin, their manual pages
# gzipped in /usr/share/man/man1, Yat.fmt in /usr/lib/velkat, and the licence and the
# changelog in /usr/share/doc/velkat, where Debian puts them. deb-finish.cmake adds the
# files that only the package has, once the install rules have filled its tree.
set(YAT_DEB_MAINTAINER "The velkat authors <velkat@example.org>"
  CACHE STRING "The Maintainer field of the Debian package and its changelog")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkat)
set(CPACK_PACKAGE_VENDOR "the velkat authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "readers for EPOC install packages (.yat files)")
# The long description: CPack puts the summary before it, indents it and marks the
# empty line.
set(CPACK_PACKAGE_DESCRIPTION "velkat lists what an EPOC install package installs and copies named files
out of it into the current directory, asking before it replaces a file. It
never creates or changes a package.

yat, its companion for people and scripts, shows everything a package holds,
lists it in any of its languages (also as JSON Lines) and tests it.

The package also holds Yat.fmt, a format module exporting the six functions
of an archive-browsing host's module interface, for programs that load such
modules by path.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${YAT_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/deb/changelog @ONLY)
set(YAT_DEB_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(YAT_DEB_CHANGELOG ${CMAKE_BINARY_DIR}/deb/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-finish.cmake)
# What deb-finish.cmake reads: CPack hands the CPACK_ variables on to it.
set(CPACK_YAT_LICENSE ${YAT_DEB_LICENSE})
set(CPACK_YAT_CHANGELOG ${YAT_DEB_CHANGELOG})
include(CPack)
