#include "console/escapes.h"

#include <gtest/gtest.h>

namespace {

// The terminals' own descriptions agree: these take colour sequences, the
// mono and DEC ones do not.
TEST(terminal_name, families_known_to_show_colour)
{
    for (const char* name :
         {"xterm", "xterm-256color", "xterm-kitty", "screen", "screen-256color", "screen.xterm",
          "tmux-256color", "rxvt-unicode", "linux", "st-256color", "mach-color", "alacritty"})
        EXPECT_TRUE(terminal_name_has_colour(name)) << name;
    for (const char* name :
         {"", "vt100", "vt220", "ansi-mono", "xterm-mono", "xtermish", "sun", "dumb", "glyphstorm-unknown"})
        EXPECT_FALSE(terminal_name_has_colour(name)) << name;
}

}  // namespace
