#pragma once

#include "console/device.h"

// The keys typed, in order: a byte each, or 0 and then a PC scan code for
// an extended key.

void keyboard_reset();

// Takes in what the terminal has sent; false once the keyboard has gone.
bool keyboard_read();

// A sequence cut short becomes keys once it has waited long enough, and a
// long string from the terminal ends once it has gone quiet.
void keyboard_decode(device_clock::time_point now);

// When the wait for the rest of a sequence or a string runs out; far off
// when none is waiting.
device_clock::time_point keyboard_deadline();

bool keyboard_has_key();

// The next key, taken off the front. There must be one.
int keyboard_take();

// How many answers to requests for its attributes the terminal has sent
// since the last call; they are never keys.
int keyboard_take_answers();
