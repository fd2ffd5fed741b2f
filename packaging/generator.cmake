# Read by cpack for each package it makes, with CPACK_GENERATOR naming it.

if(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_GLYPHSTORM_TARBALL_PROJECTS}")
endif()

# Packages made twice from the same sources are the same bytes: their files'
# times are those of the sources. Without SOURCE_DATE_EPOCH given, the time
# is the last commit's, or in a copy without its history the newest file's
# that goes into the packages.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(source ${CPACK_GLYPHSTORM_SOURCE_DIR})
    execute_process(COMMAND git -C ${source} log -1 --format=%ct OUTPUT_VARIABLE epoch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT epoch MATCHES "^[0-9]+$")
        file(GLOB sources LIST_DIRECTORIES false ${source}/CMakeLists.txt ${source}/*.cpp ${source}/*.h
             ${source}/NEWS ${source}/LICENSE)
        foreach(folder IN ITEMS console doc game packaging posix scores screens windows)
            file(GLOB_RECURSE more LIST_DIRECTORIES false ${source}/${folder}/*)
            list(APPEND sources ${more})
        endforeach()
        set(epoch 0)
        foreach(file IN LISTS sources)
            file(TIMESTAMP ${file} time "%s" UTC)
            if(time GREATER epoch)
                set(epoch ${time})
            endif()
        endforeach()
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
