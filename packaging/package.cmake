# The Debian package and the tarball, made in the release build by
# `cpack -G DEB` and `cpack -G TGZ`. They hold an install of their own, laid
# out as Debian's games are: the game in games/, its manual page gzipped in
# section 6, the licence and the news beside the desktop entry. A player's
# `cmake --install` stays as it is, with the game in bin/.

set(packaged COMPONENT package EXCLUDE_FROM_ALL)
install(TARGETS glyphstorm RUNTIME DESTINATION games ${packaged})

# man reads gzipped pages and CPack leaves them as they are, so the package
# gzips its own, as it installs; -n keeps the time out of it, so the same
# page always makes the same package.
set(manual_page ${CMAKE_CURRENT_SOURCE_DIR}/doc/glyphstorm.6)
set(gzipped_page ${CMAKE_CURRENT_BINARY_DIR}/glyphstorm.6.gz)
install(CODE "execute_process(COMMAND gzip -9 -n -c [[${manual_page}]] OUTPUT_FILE [[${gzipped_page}]]
                              COMMAND_ERROR_IS_FATAL ANY)" ${packaged})
install(FILES ${gzipped_page} DESTINATION share/man/man6 ${packaged})

install(FILES LICENSE DESTINATION share/doc/glyphstorm RENAME copyright ${packaged})
install(FILES NEWS DESTINATION share/doc/glyphstorm ${packaged})
install(FILES packaging/glyphstorm.desktop DESTINATION share/applications ${packaged})

set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};glyphstorm;package;/")
set(CPACK_PACKAGE_NAME glyphstorm)
set(CPACK_PACKAGE_VENDOR "the Glyphstorm developers")
set(CPACK_PACKAGE_CONTACT "the Glyphstorm developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode arcade shooter for one or two players")
set(CPACK_PACKAGE_DESCRIPTION [[
Each player steers a ship along the bottom row of a terminal of at least
80x25 and fires up at a swarm of one-character enemies drifting down the
field. One or two players, five difficulties or your own, and the three best
scores kept in the directory the game is started from.]])
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries the game links, and their versions, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
