# What `cmake --install` puts where: the game, its replay checker and the score server, their manual pages,
# the desktop entry, the icon in every hicolor size and the README. Included last, so
# that every executable target is known by now.
include(GNUInstallDirs)

# Two components, one Debian package each (package.cmake): `game` is the game with its desktop
# entry and icons; `server` is the score server with the replay checker it runs.
install(TARGETS zerov-vexon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
# Its video encoder, loaded only for --video, where the program looks for it: lib/games/zerov-vexon
# beside the program's folder (a game's private library, no one else's to link, so neither the
# multiarch folder nor ldconfig's).
install(TARGETS zerov-vexon-video LIBRARY DESTINATION lib/games/zerov-vexon COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/data/zerov-vexon.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
install(TARGETS zerov-vexon-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/data/zerov-vexon-check.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT server)

if(TARGET zerov-scores)
  install(TARGETS zerov-scores RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  install(FILES ${CMAKE_SOURCE_DIR}/data/zerov-scores.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/data/zerov-vexon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT game)
foreach(size IN LISTS ZV_ICON_SIZES)
  install(FILES ${ZV_ICON_DIR}/${size}x${size}/apps/zerov-vexon.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT game)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zerov-vexon COMPONENT game)
