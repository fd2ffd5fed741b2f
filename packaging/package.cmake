# The Debian package and the tarball, made in the release build by
# `cpack -G DEB` and `cpack -G TGZ`: what packaging/install.cmake installs,
# with the game in games/ in the package and in bin/ in the tarball
# (packaging/generator.cmake picks the files for each).

if(NOT WIN32)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLYPHSTORM_MAINTAINER}")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};glyphstorm;game;/;${CMAKE_BINARY_DIR};glyphstorm;shared;/")
    # CPack keeps only the settings named CPACK_, so these two are named so too.
    set(CPACK_GLYPHSTORM_TARBALL_PROJECTS
        "${CMAKE_BINARY_DIR};glyphstorm;tarball_game;/;${CMAKE_BINARY_DIR};glyphstorm;shared;/")
endif()
set(CPACK_GLYPHSTORM_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/generator.cmake)

set(CPACK_PACKAGE_NAME glyphstorm)
set(CPACK_PACKAGE_VENDOR "the Glyphstorm developers")
set(CPACK_PACKAGE_CONTACT "the Glyphstorm developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode arcade shooter for one or two players")
set(CPACK_PACKAGE_DESCRIPTION [[
Each player steers a ship along the bottom row of a terminal of at least
80x24 and fires up at a swarm of one-character enemies drifting down the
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
