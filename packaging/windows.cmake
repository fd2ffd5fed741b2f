# The zip a Windows player downloads, made in the Windows release build by
# `cpack -G ZIP`: glyphstorm-<version>-win64.zip, whose folder holds
# glyphstorm.exe, stripped, with README.txt, LICENSE and NEWS beside it.
# The texts end their lines as Windows does, which Notepad before Windows 10
# needs. A player's `cmake --install` stays as it is.

set(packaged COMPONENT package EXCLUDE_FROM_ALL)
install(TARGETS glyphstorm RUNTIME DESTINATION . ${packaged})

# Made again whenever the source changes, and written only when it has.
function(install_windows_text source name)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    set(written ${CMAKE_CURRENT_BINARY_DIR}/windows-texts/${name})
    file(WRITE ${written}.new "${text}")
    configure_file(${written}.new ${written} COPYONLY)
    file(REMOVE ${written}.new)
    install(FILES ${written} DESTINATION . ${packaged})
endfunction()
install_windows_text(README.md README.txt)
install_windows_text(LICENSE LICENSE)
install_windows_text(NEWS NEWS)

set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};glyphstorm;package;/")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME glyphstorm)
set(CPACK_PACKAGE_VENDOR "the Glyphstorm developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode arcade shooter for one or two players")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

include(CPack)
