#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// What a platform provides the console: the real terminal (posix/device.cpp),
// or an in-memory one that the tests and the benchmark link in its place.
// Only device_wait waits. device_write and device_read carry the bytes of a
// VT-like terminal: only its presenter and its keyboard call them.

using device_clock = std::chrono::steady_clock;

// Handing the terminal back takes this long at most, the wait for the last
// answer and for room for the leave sequence together: a lost answer must
// not keep the player waiting. An ending asked for again meanwhile does not
// cut it short.
inline constexpr std::chrono::milliseconds hand_back_limit{3000};

struct window_size {
    int columns;
    int rows;

    bool operator==(const window_size&) const = default;
};

// What ended a wait; several things may come at once.
struct device_news {
    bool input = false;    // keys wait for device_read, or the keyboard has gone
    bool room = false;     // the terminal takes output again
    bool resized = false;  // the window may have a new size
    bool resumed = false;  // the game goes on after a stop it did not ask for
    bool suspend = false;  // Ctrl+Z, or a stop sent: the player wants the shell for a while
    bool ending = false;   // Ctrl+C, SIGTERM, SIGQUIT or SIGHUP: the game is to end by it
};

// Takes over the terminal: raw keys, the game's own screen, blank, cursor
// home. Throws console_exit when there is no terminal to play on.
void device_open();

// Puts the terminal back as device_open found it, with `farewell` written
// on the shell's screen, if the terminal has room for it by `by`. Safe to
// call twice. When an ending signal asked for the end, the game then ends
// by that signal.
void device_close(std::string_view farewell, device_clock::time_point by);

// Sends what the terminal takes now, and returns how much that was.
std::size_t device_write(std::string_view bytes);

// Appends the input bytes that are ready, `most` at most. False once input
// has ended; a read that finds nothing tells that only after a wait that
// found input ready.
bool device_read(std::string& into, std::size_t most);

// Waits until `deadline`, or until news: input when `for_input`, room when
// `for_room`, and always the terminal's signals.
device_news device_wait(device_clock::time_point deadline, bool for_input, bool for_room);

// Hands the terminal back to the shell, by `by` at the latest, and stops
// until the player brings the game back; then takes the terminal again,
// blank.
void device_suspend(device_clock::time_point by);

// Whether the terminal's keys come to the game: not once another job has
// the terminal, as when the shell took it back from the script that
// started the game. No answer reaches the game then. Always true where
// there is no job control.
bool device_in_foreground();

// Whether the game leads its own job, as when a shell started it: a stop
// then stops the game alone. A game started by a script stops with the
// script, and the shell takes the terminal back at once: an answer asked
// for then would reach the shell. Always true where there is no job
// control.
bool device_leads_its_job();

// A stop or an ending signal has come and the game has not yet handed the
// terminal back: no new request is to go out.
bool device_leaving();

window_size device_size();

// What the terminal can show.
bool device_colour();
bool device_utf8();

device_clock::time_point device_now();
