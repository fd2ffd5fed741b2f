#pragma once

#include "e2e/terminal_driver.h"

#include <termios.h>

#include <chrono>

// What the tests of the game built for Windows, played under Wine in a
// pseudo-terminal, wait for.

// Wine starts slowly, far more so while it makes its prefix (which
// tools/windows/check makes before any test runs). A step of the game is
// given a session's usual patience: every wait of a session is stretched
// for a game under Wine, and for the machine's load (test_time.h).
inline constexpr std::chrono::milliseconds wine_patience = 4 * patience;
inline constexpr std::chrono::milliseconds wine_step = patience;

// Wine's console reads the terminal only from the program's first look for
// a key on, and puts it in raw mode then; the title shows a moment before
// that. A key typed in between is echoed by the terminal in its own line
// mode and may never reach the program, so the first key waits for raw mode.
inline bool wine_reads_keys(terminal_session& s)
{
    return s.wait_until([&] { return (s.slave_termios().c_lflag & ICANON) == 0; });
}
