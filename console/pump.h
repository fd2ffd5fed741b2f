#pragma once

#include "console/device.h"

// The console's one wait: every wait of the game goes through it. Whatever
// it waits for, it deals the same way with what happens meanwhile: output
// that waits for room, a resize (a window below 80x25 holds everything with
// a notice), a stop and a resume (the screen is painted again), the
// terminal's answers, and the end of input.

enum class goal {
    time,    // the deadline
    key,     // a key waiting
    line,    // a line typed at a prompt
    window,  // a window large enough to begin; q gives up
};

// The window as it is when the console opens.
void pump_reset();

// Throws console_exit when the keyboard has gone, except at a line, which
// ends empty. Holding for a small window outlasts any deadline.
void pump(goal wanted, device_clock::time_point deadline = device_clock::time_point::max());

// Takes in the keys typed so far without waiting.
void pump_keys();

// Before the terminal goes back to the shell: asks for a last answer and
// waits, a round trip and a little more, until it has come, so that no
// answer the terminal owes reaches the shell as text. Keys typed meanwhile
// stay. Returns when the hand-back must be done, the leave sequence
// written: 3 s from its start at most.
device_clock::time_point pump_answers();

// True once after play was stopped and brought back, or held for a window
// too small: the game should pause, so that the player loses nothing while
// finding the keys again.
bool pump_play_resumed();
