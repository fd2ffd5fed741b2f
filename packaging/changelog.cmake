# Writes NEWS as a changelog in Debian's format, the one dpkg-parsechangelog
# and lintian read: run as
#   cmake -DNEWS=<NEWS> -DCHANGELOG=<output> -DMAINTAINER=<Name <address>> -P changelog.cmake
#
# Each release of NEWS begins with a line "Glyphstorm <version> (<YYYY-MM-DD>)";
# the lines after it, up to the next release, are its notes. In the changelog
# each release is an entry, the newest first as in NEWS:
#
#   glyphstorm (<version>) unstable; urgency=medium
#
#     <the notes, each line indented by two spaces>
#
#    -- <maintainer>  <day>, <DD> <Mon> <YYYY> 00:00:00 +0000

cmake_minimum_required(VERSION 3.20)

# The day of the week of a date in the Gregorian calendar (Zeller's rule),
# as the changelog's date names it.
function(day_of_week year month day out)
    if(month LESS 3)
        math(EXPR month "${month} + 12")
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR century "${year} / 100")
    math(EXPR in_century "${year} % 100")
    # 0 is Saturday.
    math(EXPR weekday "(${day} + (13 * (${month} + 1)) / 5 + ${in_century} + ${in_century} / 4 + ${century} / 4 + 5 * ${century}) % 7")
    set(names Sat Sun Mon Tue Wed Thu Fri)
    list(GET names ${weekday} name)
    set(${out} ${name} PARENT_SCOPE)
endfunction()

function(entry_end version date out)
    if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        message(FATAL_ERROR "NEWS: the release of ${version} has no date as YYYY-MM-DD: ${date}")
    endif()
    set(year ${CMAKE_MATCH_1})
    math(EXPR month "${CMAKE_MATCH_2}")
    math(EXPR day "${CMAKE_MATCH_3}")
    day_of_week(${year} ${month} ${day} weekday)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    math(EXPR month_index "${month} - 1")
    list(GET months ${month_index} month_name)
    set(${out} " -- ${MAINTAINER}  ${weekday}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000\n" PARENT_SCOPE)
endfunction()

foreach(variable NEWS CHANGELOG MAINTAINER)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "changelog.cmake needs -D${variable}=...")
    endif()
endforeach()

file(STRINGS "${NEWS}" lines)
set(changelog "")
set(notes "")
set(version "")
foreach(line IN LISTS lines)
    if(line MATCHES "^Glyphstorm ([^ ]+) \\(([^)]*)\\)$")
        if(version)
            entry_end("${version}" "${date}" ending)
            string(APPEND changelog "${notes}\n${ending}\n")
        endif()
        set(version ${CMAKE_MATCH_1})
        set(date ${CMAKE_MATCH_2})
        set(notes "glyphstorm (${version}) unstable; urgency=medium\n")
    elseif(version)
        if(line STREQUAL "")
            string(APPEND notes "\n")
        else()
            string(APPEND notes "  ${line}\n")
        endif()
    endif()
endforeach()
if(NOT version)
    message(FATAL_ERROR "NEWS: no release line such as \"Glyphstorm 1.11 (2026-12-17)\"")
endif()
entry_end("${version}" "${date}" ending)
string(APPEND changelog "${notes}\n${ending}")
# Blank lines between the notes and the end of an entry count once.
string(REGEX REPLACE "\n\n+ -- " "\n\n -- " changelog "${changelog}")
file(WRITE "${CHANGELOG}" "${changelog}")
