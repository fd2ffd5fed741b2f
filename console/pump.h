#pragma once

#include "console/canvas.h"
#include "console/device.h"

// The one holder of the console's state, and its one wait: every wait of
// the game goes through pump. It sees every event, so every rule about
// them lives here: whether the game draws running text or play, the hold
// while the window is too small, the repaint after a resize or a stop, the
// pause after a resume, quitting at the notice, output that waits for room,
// and whether the terminal lags too far for a picture to go (the pacing).
// Before each wait the picture is presented, when a picture may go.

enum class goal {
    time,    // the deadline
    key,     // a key waiting
    line,    // a line typed at a prompt
    window,  // a window large enough to begin; q gives up
};

// The console has just opened: running text, the window as it is now.
void pump_reset();

// Throws console_exit when the keyboard has gone, except at a line, which
// ends empty. Holding for a small window outlasts any deadline.
void pump(goal wanted, device_clock::time_point deadline = device_clock::time_point::max());

// Takes in the keys typed so far without waiting. Never throws: the end of
// input is kept for pump_input_ended.
void pump_keys();

// The keyboard has gone; the next wait for a key ends the game.
bool pump_input_ended();

// Before the terminal goes back to the shell: asks for a last answer and
// waits, a round trip and a little more, until it has come, so that no
// answer the terminal owes reaches the shell as text. Keys typed meanwhile
// stay. Returns when the hand-back must be done, the leave sequence
// written: 3 s from its start at most.
device_clock::time_point pump_answers();

// Blanks the picture. What was drawn and never shown goes first, so that
// text answered by keys typed ahead (prompts, refusals) still reaches the
// screen before it is wiped.
void pump_clear();

// Play draws the play screen's bytes; the rest of the game running text.
void pump_begin_play();
void pump_end_play();
text_kind pump_text_kind();

// True once after play was stopped and brought back, or held for a window
// too small, and takes that news: the game should pause, so that the
// player loses nothing while finding the keys again.
bool pump_take_resume();
