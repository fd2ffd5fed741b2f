#pragma once

#include <string>

// The game ends before its time: the keyboard has gone, the player gave up
// at the small-window notice, or there is no terminal to play on. It travels
// up to main, which puts the terminal back and leaves with `status`, after
// `message` on standard error if there is one.
struct console_exit {
    int status;
    std::string message;
};

// The keyboard has gone, or the player gave up: no message, status 0.
[[noreturn]] inline void leave_game() { throw console_exit{0, {}}; }
