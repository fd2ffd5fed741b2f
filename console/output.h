#pragma once

#include "console/device.h"
#include "console/picture.h"
#include "console/screen_diff.h"

#include <string>
#include <string_view>

// Everything the console shows. The game draws into a picture; running text
// (menus, names) goes to the terminal as it is written, while the play
// screen goes as the cells that changed, once before each wait. Bytes the
// terminal has not taken yet wait in a queue; meanwhile later frames change
// only the picture, and when the queue is empty one frame carries every
// change since.

void output_reset(terminal_style style);

// Whether running text is read as UTF-8, as the terminal speaks it.
bool output_utf8();

// Bytes written to std::cout.
void output_write(std::string_view bytes);

void output_goto(int column, int row);
void output_clear();
void output_hide_cursor();
void output_ink(ink colour);
void output_begin_play();
void output_end_play();

// Before every wait: what is written so far goes to the terminal, as far as
// it takes it. Nothing else sends.
void output_flush();

// Sends the last request before the terminal goes back, for the cursor's
// position on the bottom row, at once; true once the terminal has taken it.
bool output_ask_position();

// When output held back for a terminal that lags goes anyway; far off when
// none is held back.
device_clock::time_point output_deadline();

// Whether the game is drawing the play screen, held by a small window or not.
bool output_playing();

// The terminal takes output again after it stopped taking it.
void output_room();
bool output_stalled();

// The terminal lost its screen (a resize, a stop): paint it all again.
void output_repaint();

// Below 80x25 nothing but a notice is shown until output_repaint.
void output_hold(window_size window, bool quit_offered);
bool output_holding();

// Where the cursor stands in running text (see picture_cursor_index), and
// blanking what was written after such a place, cursor left there: the
// line editor's echo and erase.
long output_text_cursor();
void output_erase_back_to(long index);

// The farewell, in the bytes the terminal is to be sent.
void output_set_farewell(std::string_view text);
std::string output_farewell();

// What the game has drawn so far: the tests and the benchmark read it.
const picture& console_picture();
