#pragma once

#include "console/console_exit.h"
#include "console/picture.h"

#include <chrono>
#include <string>

// The console the game draws on and reads its keys from. Once console_open
// has run, text written to std::cout lands at the cursor and std::cin reads
// echoed lines from the keyboard.

// Takes over the terminal. Throws console_exit when there is none.
void console_open();

// Puts the terminal back as it was, then writes the farewell there. Safe to
// call twice; runs by itself at exit.
void console_close();

// Everything is drawn into one picture of the window, which reaches the
// terminal as its changes, once before each wait. Play writes the play
// screen's bytes, a cell each in code page 437; the rest of the game writes
// running text in the terminal's encoding.
void console_begin_play();
void console_end_play();

// Blank window, cursor at column 1, row 1.
void console_clear();

// 1-based; a position outside the window leaves the cursor where it was.
void console_goto(int column, int row);

void console_hide_cursor();

// The colour of what is written next on the play screen.
void console_ink(ink colour);

// True while the second byte of an extended key waits or a key is waiting.
// Never blocks, never throws and consumes nothing. Once the keyboard has
// gone it stays true, and the console_read_key that follows ends the game.
bool console_key_ready();

// Waits for a key and returns its byte, 1 to 255. An extended key returns 0
// and then, on the next call, its PC scan code (Up 72, Left 75, Right 77,
// Down 80, ...).
int console_read_key();

// Waits until a key is waiting, without taking it.
void console_wait_key();

void console_sleep(std::chrono::milliseconds pause);

// True once after play has come back from a stop (Ctrl+Z and fg, or a
// signal), or from a window too small: the game pauses then, as for p.
bool console_resumed();

// Text for the shell's screen once the game has left its own: it passes the
// same filter as everything the console shows.
void console_farewell(const std::string& text);

// For the front end: the keyboard has gone, so the game ends here.
[[noreturn]] void console_input_ended();
