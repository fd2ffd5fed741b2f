#pragma once

#include <chrono>

// The console the game draws on and reads its keys from. Once console_open
// has run, text written to std::cout lands at the cursor and std::cin reads
// echoed lines from the keyboard.

// What a piece of the play screen is, so the console can colour it; ship2
// and status2 are player 2's.
enum class ink { plain, ship, shot, enemy, separator, status, ship2, status2 };

// Takes over the terminal; the terminal comes back as it was at exit.
void console_open();

// Blank window, cursor at column 1, row 1. The first clear begins the play
// screen, the next one ends it.
void console_clear();

// 1-based; a position outside the window leaves the cursor where it was.
void console_goto(int column, int row);

void console_hide_cursor();

// The colour of what is written next on the play screen.
void console_ink(ink colour);

// True while the second byte of an extended key waits or a key is waiting.
// Never blocks and consumes nothing.
bool console_key_ready();

// Waits for a key and returns its byte, 0 to 255. An extended key returns 0
// and then, on the next call, its PC scan code (Up 72, Left 75, Right 77,
// Down 80, ...). A key with no code, such as Ctrl+Space, is skipped, so a 0
// is always followed by a scan code.
int console_read_key();

// Sleeps until a key is waiting, without taking it.
void console_wait_key();

void console_sleep(std::chrono::milliseconds pause);

// For the front end: the keyboard has gone (end of input or a hung-up
// terminal), so the program ends here with the terminal restored.
[[noreturn]] void console_input_ended();
