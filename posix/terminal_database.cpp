#include "posix/terminal_database.h"

// The database comes with curses, whose headers define short names such as
// `lines` and `columns` as macros: this file keeps them away from the rest.
#if defined(GLYPHSTORM_TERMINFO) && __has_include(<term.h>)
#include <term.h>

std::optional<int> database_colours(const char* term, int fd)
{
    // Given somewhere to put its error, setupterm neither prints nor exits
    // when the name has no entry or there is no database at all.
    int error = 0;
    if (setupterm(term, fd, &error) != 0)
        return std::nullopt;
    // Older curses headers take the capability's name as a plain char*.
    static char colours_name[] = "colors";
    const int colours = tigetnum(colours_name);
    del_curterm(cur_term);
    return colours < 0 ? -1 : colours;
}

#else

std::optional<int> database_colours(const char*, int) { return std::nullopt; }

#endif
