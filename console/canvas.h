#pragma once

#include "console/picture.h"

#include <string_view>

// What the game draws: one picture of the window for everything, the title,
// the menus, the prompts and their echo, the game-over lines and play
// alike. Nothing here reaches the screen; the console's state holder
// presents the picture before each wait.

// A blank picture, the cursor shown at the top left. `utf8`: running text
// is read as UTF-8, as the terminal speaks it.
void canvas_reset(bool utf8);
bool canvas_utf8();

// How the bytes written are read: running text (menus, names) in the
// terminal's encoding, or the play screen's bytes, a cell each in code page
// 437. Newlines and tabs move the cursor either way.
enum class text_kind { running, play };

// Bytes the game writes through std::cout, or the line editor echoes. The
// first bytes of a UTF-8 character wait for the rest, so that a character
// written in pieces stays one; anything but more text ends it as the bytes
// it has.
void canvas_write(std::string_view bytes, text_kind kind);

// A character cut short shows now as the bytes it has.
void canvas_end_fragment();

// 1-based; a position outside the window leaves the cursor where it was.
void canvas_goto(int column, int row);

// Blank picture, cursor at column 1, row 1, plain ink.
void canvas_clear();

void canvas_ink(ink colour);

void canvas_show_cursor(bool shown);

// Where the cursor stands in running text (see picture_cursor_index), and
// blanking what was written after such a place, cursor left there: the
// line editor's echo and erase.
long canvas_cursor_index();
void canvas_erase_back_to(long index);

// The picture as drawn so far, for the tests and the benchmark to read.
const picture& canvas_picture();

// The same, for the state holder to present: presenting marks it clean.
picture& canvas_to_present();
