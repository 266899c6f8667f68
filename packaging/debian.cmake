# The Debian package, built from the build folder with `cpack -G DEB`. Its library
# dependencies are read from the installed binaries by dpkg-shlibdeps (dpkg-dev).
set(XR4_PACKAGE_CONTACT "The XR 4 developers" CACHE STRING
    "Maintainer of the Debian package (\"Name <address>\")")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xr4)
set(CPACK_PACKAGE_VENDOR "The XR 4 developers")
set(CPACK_PACKAGE_CONTACT "${XR4_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypt and decrypt files and folders in place with a secret key")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "XR 4 encrypts and decrypts single files and whole folder trees in place, with a\n"
    "secret key of 4 to 16 letters and digits that you type. The desktop program xr4\n"
    "shows the progress and the time left and puts everything back on Cancel; the\n"
    "command-line companion xr4-cli runs the same tasks from a terminal or a script.\n"
    "\n"
    "The format is a light obfuscation keyed by your secret, not strong encryption.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The help document and the result's folder are opened through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pdf-viewer")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/" "/\\\\.cache/")

include(CPack)
