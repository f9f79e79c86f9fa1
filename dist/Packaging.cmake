# The Debian package: `cpack -G DEB` in a Release build tree gives pelorin_<version>-1_<arch>.deb
# with everything `cmake --install` puts under /usr. The version is the project's; the
# dependencies come from dpkg-shlibdeps, run over the stripped programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pelorin developers")
set(CPACK_PACKAGE_CONTACT "Pelorin Developers <dev@pelorin.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/pelorin/pelorin)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tag, name and file ripped MP3 files as an album")
# Lines of at most 80 characters, as Debian's tools show them; no double quotes, which CPack
# does not carry through.
set(CPACK_PACKAGE_DESCRIPTION [[
Pelorin turns freshly ripped MP3 files into a tagged, named and filed album.
An ASX playlist describes the album: its title, artist and style, and one
entry per track with its title, artist, album, style and position. Pelorin
pairs the n-th file with the n-th entry, copies or moves each file into an
output tree named by patterns such as artist/album and 01 - Title, and writes
an ID3v1.1 and an ID3v2 tag with the entry's data into every copy.

The window has a Japanese interface; pelorin-cli runs the same conversion
from a terminal.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A Japanese font is required: without one every text of the window is a row of empty boxes.
# IPAPGothic has the widths of the dialogs' MS PGothic; Noto Sans CJK JP serves as well. The
# libraries dpkg-shlibdeps finds are added after these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic | fonts-noto-cjk")
# Qt's own buttons in Japanese, the Wayland platform (without it Qt runs through XWayland), and
# the desktop's opener that Help uses: the programs run without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# What Debian wants beyond the installed tree (compressed manual pages, the copyright file, the
# Debian changelog, programs without the compiler's notes) is done to the staged tree just
# before it is packed.
# A package of a Debug or sanitizer build would carry slow programs that need the sanitizers'
# run-time libraries; debian-docs.cmake refuses to pack one.
if(PELORIN_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(CPACK_PELORIN_REFUSAL "this build tree is a Debug or sanitizer build; package a Release build (see dist/README)")
endif()
set(CPACK_PELORIN_DIST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_PELORIN_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-docs.cmake)
include(CPack)
