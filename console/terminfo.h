#pragma once

#include <string>
#include <string_view>

// How many colours a terminal has, from the compiled terminfo entries the
// system keeps for it. Read by hand so the game needs no terminal library.

// The colour count in the bytes of one compiled entry: 0 when the entry
// names none, -1 when the bytes are no valid entry.
int terminfo_entry_colours(std::string_view entry);

// The colour count of the first valid entry for `term` in the usual places
// ($TERMINFO, ~/.terminfo, /etc/terminfo, /lib/terminfo, /usr/share/terminfo);
// -1 when there is none.
int terminfo_colours(const std::string& term);

// For a terminal without an entry: whether its name belongs to a family
// known to show colour.
bool terminal_name_has_colour(std::string_view term);
