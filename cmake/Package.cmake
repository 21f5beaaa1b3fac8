# Installation in the usual FHS places and the Debian package (cpack -G DEB).
#   <prefix>/games/reversi                        the game (Debian keeps games apart)
#   <prefix>/share/games/reversi/assets/          its pictures and sounds (found relative to
#                                                 the binary, so the tree can live anywhere)
#   <prefix>/share/applications/<app id>.desktop  the menu entry
#   <prefix>/share/icons/hicolor/NxN/apps/        the icon in every size the assets make
#   <prefix>/share/metainfo/<app id>.metainfo.xml AppStream metadata
#   <prefix>/share/man/man6/reversi.6.gz          the manual page
#   <prefix>/share/doc/reversi/                   copyright and changelog
include(GNUInstallDirs)

set(REVERSI_APP_ID com.example.bramble.minireversi)
set(REVERSI_ICON_SIZES 16 32 48 64 128 256)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS reversi RUNTIME DESTINATION games)
install(DIRECTORY ${REVERSI_ASSET_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/games/reversi/assets
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_SOURCE_DIR}/assets/reversi.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${REVERSI_APP_ID}.desktop)
foreach(size IN LISTS REVERSI_ICON_SIZES)
  install(FILES ${REVERSI_ASSET_DIR}/icon_${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME reversi.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${REVERSI_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual page and changelog go compressed, without a time stamp, as Debian wants them.
find_program(REVERSI_GZIP gzip REQUIRED)
find_program(REVERSI_BASH bash REQUIRED)
set(REVERSI_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${REVERSI_PACKAGING_OUT})
foreach(doc reversi.6 changelog)
  add_custom_command(
    OUTPUT ${REVERSI_PACKAGING_OUT}/${doc}.gz
    COMMAND ${REVERSI_BASH} -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${REVERSI_GZIP}
            ${CMAKE_SOURCE_DIR}/packaging/${doc} ${REVERSI_PACKAGING_OUT}/${doc}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${doc}
    VERBATIM)
endforeach()
add_custom_target(packaging-docs ALL
  DEPENDS ${REVERSI_PACKAGING_OUT}/reversi.6.gz ${REVERSI_PACKAGING_OUT}/changelog.gz)
# Whatever builds the game builds everything the install takes (the game's assets are its
# own dependency), so `cmake --install` works after any build of it, the start command's too.
add_dependencies(reversi packaging-docs)
install(FILES ${REVERSI_PACKAGING_OUT}/reversi.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${REVERSI_PACKAGING_OUT}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME reversi)
set(CPACK_PACKAGE_VENDOR "The Reversi makers")
set(CPACK_PACKAGE_CONTACT "Reversi maintainers <maintainers@example.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Reversi maintainers <maintainers@example.invalid>")
# The shared libraries it links decide most dependencies; the font, the URL opener and
# SDL_mixer (loaded with the first sound, so dpkg-shlibdeps cannot see it; the game uses only
# functions SDL_mixer has had since 2.0.4) are found at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, xdg-utils, libsdl2-mixer-2.0-0 (>= 2.0.4)")
# CPack indents the lines after the synopsis itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "picture-collecting Reversi game against the computer
You play white against the computer on 16 stages. Every cell you hold at
the end of a won match opens a piece of the stage's picture; open all 64
cells to complete the stage and view and share its whole picture.")
include(CPack)
