# The Debian package, made by cpack: what `cmake --install` puts under /usr, laid out the
# Debian way by deb_tree.cmake just before CPack packs it.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zerov-vexon)
set(CPACK_PACKAGE_VENDOR "Zerov Vexon developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade shooter in glowing vector lines")
# The long description, in lines short enough for an 80-column terminal.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Steer a small ship with turning, thrust and friction through a field of"
  "drifting asteroids that split when shot, fight flying saucers and"
  "motherships whose wrecks release homing sentries, and pick up powerups that"
  "change the weapon, the shield or the ship. Everything is drawn as glowing"
  "vector lines over a faint background grid at a fixed 60 frames per second,"
  "in a window or full screen, played from the keyboard or a gamepad."
  ""
  "The package also holds zerov-scores, the small HTTP server that keeps the"
  "online high-score table the game syncs with.")

# zerov-vexon_<version>_<arch>.deb, with the architecture and the run-time dependencies
# taken from dpkg and from the binaries themselves.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zerov Vexon developers <zerov-vexon@users.noreply.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The programs in /usr/games, compressed manual pages, the copyright file and the changelog
# (see deb_tree.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_tree.cmake)
set(CPACK_ZV_DATA_DIR ${CMAKE_SOURCE_DIR}/data)

include(CPack)
