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
