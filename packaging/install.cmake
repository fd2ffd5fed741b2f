# What `cmake --install` puts where, laid out as Debian's games are: the
# game in games/, its manual page gzipped in section 6, the copyright, the
# news and the changelog in share/doc/glyphstorm/, the desktop entry, its
# icons and the AppStream metainfo that software centres list it by. The
# Debian package holds exactly this; the tarball holds the same with the
# game in bin/, where a PATH finds it once it is unpacked into ~/.local.
#
# Files are in three components: `game` (the game in games/), `shared`
# (everything else) and `tarball_game` (the game in bin/, left out of a
# plain install).

set(GLYPHSTORM_INSTALL_GAMEDIR games CACHE STRING "Where cmake --install puts the game, under the prefix")
# Whoever makes the Debian package maintains it: set this to your own name and
# address. The default names no one's mailbox (.invalid is reserved for that).
set(GLYPHSTORM_MAINTAINER "Glyphstorm developers <glyphstorm@packager.invalid>" CACHE STRING
    "The Debian package's maintainer, as Name <address>; it signs the package's changelog too")
# The name software centres know the game by (a reversed domain name).
set(GLYPHSTORM_APPSTREAM_ID io.github.glyphstorm.glyphstorm)

install(TARGETS glyphstorm RUNTIME DESTINATION ${GLYPHSTORM_INSTALL_GAMEDIR} COMPONENT game)
install(TARGETS glyphstorm RUNTIME DESTINATION bin COMPONENT tarball_game EXCLUDE_FROM_ALL)

set(shared COMPONENT shared)
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/glyphstorm)

# The release this build makes is NEWS's first, with its date.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/NEWS release LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/NEWS)
if(NOT release MATCHES "^Glyphstorm ${PROJECT_VERSION} \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
    message(FATAL_ERROR "NEWS begins with \"${release}\", not with this release: "
                        "\"Glyphstorm ${PROJECT_VERSION} (YYYY-MM-DD)\"")
endif()
set(GLYPHSTORM_RELEASE_DATE ${CMAKE_MATCH_1})

# man reads gzipped pages. The page and the changelog, made from NEWS, are
# gzipped as the game is built, without name or time, so that the same
# sources always install the same bytes, and an install writes nothing in
# the build.
set(manual_page ${CMAKE_CURRENT_SOURCE_DIR}/doc/glyphstorm.6)
set(gzipped_page ${CMAKE_CURRENT_BINARY_DIR}/glyphstorm.6.gz)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog)
set(gzipped_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
set(gzip_script ${CMAKE_CURRENT_SOURCE_DIR}/packaging/gzip.cmake)
set(changelog_script ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.cmake)
add_custom_command(OUTPUT ${gzipped_page}
    COMMAND ${CMAKE_COMMAND} -DIN=${manual_page} -DOUT=${gzipped_page} -P ${gzip_script}
    DEPENDS ${manual_page} ${gzip_script} VERBATIM)
add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -DNEWS=${CMAKE_CURRENT_SOURCE_DIR}/NEWS -DCHANGELOG=${changelog}
            -DMAINTAINER=${GLYPHSTORM_MAINTAINER} -P ${changelog_script}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/NEWS ${changelog_script} VERBATIM)
add_custom_command(OUTPUT ${gzipped_changelog}
    COMMAND ${CMAKE_COMMAND} -DIN=${changelog} -DOUT=${gzipped_changelog} -P ${gzip_script}
    DEPENDS ${changelog} ${gzip_script} VERBATIM)
add_custom_target(glyphstorm_documents ALL DEPENDS ${gzipped_page} ${gzipped_changelog})
# The README's build of the game alone installs too.
add_dependencies(glyphstorm glyphstorm_documents)

install(FILES ${gzipped_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 ${shared})
install(FILES ${gzipped_changelog} NEWS DESTINATION ${doc_dir} ${shared})
install(FILES LICENSE DESTINATION ${doc_dir} RENAME copyright ${shared})

install(FILES packaging/glyphstorm.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications ${shared})
install(FILES packaging/glyphstorm.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps ${shared})
install(FILES packaging/glyphstorm-48.png DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/48x48/apps
        RENAME glyphstorm.png ${shared})
configure_file(packaging/glyphstorm.metainfo.xml.in ${GLYPHSTORM_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${GLYPHSTORM_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo ${shared})
