# What `cmake --install` puts where: the game, its replay checker and the score server, their manual pages,
# the desktop entry, the icon in every hicolor size and the README. Included last, so
# that every executable target is known by now.
include(GNUInstallDirs)

install(TARGETS zerov-vexon zerov-vexon-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/zerov-vexon.6 ${CMAKE_SOURCE_DIR}/data/zerov-vexon-check.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

if(TARGET zerov-scores)
  install(TARGETS zerov-scores RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/data/zerov-scores.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/data/zerov-vexon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS ZV_ICON_SIZES)
  install(FILES ${ZV_ICON_DIR}/${size}x${size}/apps/zerov-vexon.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zerov-vexon)
