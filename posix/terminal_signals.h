#pragma once

#include <termios.h>

#include <chrono>
#include <string_view>

// The signals the game meets while it holds the terminal. Every signal that
// would end the program puts the terminal back first, with async-signal-safe
// calls only, and then ends the game by the same signal, so the exit status
// still tells of it. Ctrl+C, Ctrl+\, SIGTERM and SIGHUP, Ctrl+Z and the
// SIGTTIN or SIGTTOU someone sends, a continue and a resize only set a flag
// and wake the wait, so that the game ends or stops by its normal way; a
// file grown past its limit fails the write instead.

// Handlers in place for a terminal written through `output_fd` whose modes
// were `modes_before` before the game began.
void signals_install(int output_fd, const termios& modes_before);
void signals_remove();

// The terminal is the game's from now on, in the `raw` modes: any way out
// puts it back.
void signals_terminal_taken(const termios& raw);

// The one way the terminal goes back: the game's screen left, with
// `farewell` written on the shell's screen, the keys typed for the game
// dropped, the modes as they were. What leaves the game's screen waits up
// to `patience` for a terminal that reads slowly; past it, or at once
// without patience, what the terminal has not read yet is dropped first, as
// the terminal driver drops it for Ctrl+C: a stale frame is no loss, a
// terminal left on the game's screen is. Safe inside a signal handler
// without patience; does nothing when the terminal is not the game's.
void put_terminal_back(std::string_view farewell,
                       std::chrono::milliseconds patience = std::chrono::milliseconds{0});

// Readable when a signal has come since the last signals_take.
int signals_wake_fd();

struct signal_news {
    bool resized = false;
    bool continued = false;
    bool suspend = false;
    bool ending = false;  // told once
};
signal_news signals_take();

// A stop or an ending signal has come, and the game is on its way out.
bool signals_leaving();

// Whether Ctrl+Z stops the game: not where it was found ignored, as under a
// shell without job control.
bool signals_stops();

// The stop key came as a key: the same news as Ctrl+Z's signal.
void signals_stop_typed();

// Whether the game's job holds the terminal.
bool signals_in_foreground();

// Once the terminal is back: when a signal asked the game to end, ends it
// by that signal.
void signals_end_as_asked();

// Stops the game's whole job as Ctrl+Z asks, by the signal that asked for
// the stop, the terminal already handed back; returns once the game goes on.
void signals_stop();
