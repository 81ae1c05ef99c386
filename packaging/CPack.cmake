# `make package` (cpack -G DEB in the release build): two Debian packages,
# quorvin-cli (the command line and its CMake package, without Qt) and quorvin
# (the window, which brings quorvin-cli along).
set(QUORVIN_MAINTAINER "The Quorvin developers <quorvin@example.org>" CACHE STRING
  "Maintainer named in the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvin)
set(CPACK_PACKAGE_VENDOR "The Quorvin developers")
set(CPACK_PACKAGE_CONTACT ${QUORVIN_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli window)
set(CPACK_COMPONENT_WINDOW_DEPENDS cli)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVIN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME quorvin-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_CLI_DESCRIPTION
  "Pictures into C arrays and raw OpenGL textures (command line)
quorvin-cli converts BMP, ICO, PNG, JPEG, GIF, WebP, TGA and PNM pictures into
C source code (an unsigned char array of pixels) and headerless .tex texture
files, in batches and in parallel. It reads PNG, JPEG, GIF and WebP through
the system's libpng, libjpeg-turbo, giflib and libwebp, whose packages its
dependencies name (dpkg-shlibdeps). Its CMake package (find_package(Quorvin)) gives the function
quorvin_add_texture(), which converts pictures at build time.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME quorvin)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION graphics)
# The fonts the window's layout is drawn for: its font, "MS Sans Serif" at 11
# pixels, is taken from Liberation Sans, which has the widths of the fonts the
# layout was made with; DejaVu Sans, on every Debian system, is wider and cuts
# the texts of the controls (tests/gui/labels_fit_test.cpp runs with only these
# fonts and DejaVu's).
set(QUORVIN_WINDOW_FONT_PACKAGES fonts-liberation)
string(REPLACE ";" ", " CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "${QUORVIN_WINDOW_FONT_PACKAGES}")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION
  "BMP pictures into C arrays and raw OpenGL textures
Quorvin is a desktop window that loads a Windows BMP picture, checks it
against the usual texture rules, shows it, and saves its pixels as C source
code (an unsigned char array) or as a headerless .tex texture file, or copies
the text to the clipboard.")

include(CPack)
