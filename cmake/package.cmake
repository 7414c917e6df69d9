# The Debian packages, made by cpack from one build: zerov-vexon (the game) and zerov-scores
# (the score server with the replay checker it runs), each from its install component, laid
# out the Debian way by deb_tree.cmake just before CPack packs it.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zerov-vexon)
set(CPACK_PACKAGE_VENDOR "Zerov Vexon developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game)
if(TARGET zerov-scores)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_COMPONENTS_GROUPING IGNORE)

# The long descriptions, in lines short enough for an 80-column terminal.
set(CPACK_COMPONENT_GAME_DESCRIPTION "arcade shooter in glowing vector lines")
string(JOIN "\n" CPACK_DEBIAN_GAME_DESCRIPTION
  "arcade shooter in glowing vector lines"
  "Steer a small ship with turning, thrust and friction through a field of"
  "drifting asteroids that split when shot, fight flying saucers and"
  "motherships whose wrecks release homing sentries, and pick up powerups that"
  "change the weapon, the shield or the ship. Everything is drawn as glowing"
  "vector lines over a faint background grid at a fixed 60 frames per second,"
  "in a window or full screen, played from the keyboard or a gamepad."
  ""
  "The online high-score table is kept by a score server, packaged as"
  "zerov-scores.")
string(JOIN "\n" CPACK_DEBIAN_SERVER_DESCRIPTION
  "score server for the online high-score table of Zerov Vexon"
  "zerov-scores keeps the online high-score table the game syncs with, in an"
  "SQLite file or a PostgreSQL database, verifies each score by replaying its"
  "recorded game with the replay checker zerov-vexon-check (included, built"
  "from the same game logic, without a window or sound), and shows the table"
  "as a web page."
  ""
  "The package runs it as a sandboxed systemd service, zerov-scores.service,"
  "under a system user of its own, configured in /etc/default/zerov-scores.")

# <name>_<version>_<arch>.deb, with the architecture and the run-time dependencies taken
# from dpkg and from each package's own binaries.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME zerov-vexon)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME zerov-scores)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zerov Vexon developers <zerov-vexon@users.noreply.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The server package: its maintainer scripts make the system user and its data folder and
# enable the service (the way debhelper's snippets do), /etc/default/zerov-scores is a
# configuration file of the operator's. Up to 1.0 the game's package carried the server and
# the checker, so this one takes those files over from it.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_SERVER_PACKAGE_REPLACES "zerov-vexon (<= 1.0)")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/data/deb/conffiles ${CMAKE_SOURCE_DIR}/data/deb/postinst
    ${CMAKE_SOURCE_DIR}/data/deb/prerm ${CMAKE_SOURCE_DIR}/data/deb/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# The programs in /usr/games, compressed manual pages, the copyright file and the changelog,
# and the server's unit and defaults (see deb_tree.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_tree.cmake)
set(CPACK_ZV_DATA_DIR ${CMAKE_SOURCE_DIR}/data)

include(CPack)
