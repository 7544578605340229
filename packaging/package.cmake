# The Debian package (`./dev package`, or `cpack -G DEB` in a build folder): the installation
# of packaging/install.cmake under /usr, with maintainer scripts that make the service's user
# and folders and reload systemd, and that remove the data folder only on purge when the
# administrator says so.
set(TAMBLO_PACKAGE_MAINTAINER "Tamblo Check maintainers <tamblo-check@localhost>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamblo-check)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Receipt server for Shtrih-M and ATOL fiscal registrars")
set(CPACK_PACKAGE_DESCRIPTION "Prints receipts from files, HTTP requests, cloud orders and an \
operator's window on fiscal registrars, exactly once, stores them and answers the sender. \
tamblo-checkd runs as a systemd service; tamblo-check is the desktop program.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tamblo-check_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAMBLO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link, by dpkg-shlibdeps; then what they load at run time (the SQL
# drivers of Qt) and what the maintainer scripts call.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, systemd, debconf (>= 0.5) | debconf-2.0")
# The desktop program's platform plugins and Qt's own Russian texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/templates)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
