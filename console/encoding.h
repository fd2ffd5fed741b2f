#pragma once

#include "console/picture.h"

#include <cstddef>
#include <string>
#include <string_view>

// How the game's bytes look on the terminal. The play screen is drawn in
// the PC character set, code page 437: the enemies are its bytes 0xE8 to
// 0xEF. Running text (menus, names) is UTF-8 where the terminal speaks it.

// A C0 control or Delete: a byte that would act on the terminal, not show.
inline bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// How many bytes at the end of `text` begin a character still to come: the
// first bytes of a UTF-8 character on a UTF-8 terminal, and none elsewhere,
// where each byte is a character of its own.
std::size_t unfinished_length(std::string_view text, bool utf8);

// The cell a byte of the play screen fills: its code page 437 character in
// UTF-8, or on other terminals a plain stand-in that keeps the eight enemy
// glyphs apart. Control bytes show as '?'.
const cell& glyph_cell(unsigned char glyph, bool utf8);

enum class piece_kind {
    glyph,      // a cell of its own
    combining,  // a mark that joins the character before it
    newline,
    tab,
    hidden,  // must not reach the terminal as itself: shown in its visible form
};

// One piece of running text as the terminal is to show it.
struct text_piece {
    piece_kind kind;
    std::size_t length;  // bytes of the text it stands for
    cell shown;          // a glyph's cell, or a mark's bytes
    char32_t character;  // a hidden character
};

// Reads the piece at the front of `text` (not empty). On a UTF-8 terminal a
// well-formed character passes as itself, a wide one taking two cells, and a
// stray byte shows as its code page 437 character; C1 controls count as
// stray bytes, since some terminals obey them. Elsewhere bytes from 0xA0
// are the terminal's own letters and the ones below them '?'.
text_piece next_text_piece(std::string_view text, bool utf8);

// What a hidden character shows as: a control byte in caret form ("^[" for
// Escape, "^?" for Delete), and a bidi, format or separator character,
// which could reorder or hide what the terminal shows, as "<U+202E>".
std::string visible_form(char32_t character);

// The columns a character takes on the terminal: 0 for a combining mark,
// 2 for a wide one, 1 for the rest.
int character_width(char32_t character);

// Puts running text into a picture; and appends to `sent` the bytes that
// make a terminal show the same: nothing in them can act as a command, and
// newlines become carriage return and line feed.
void place_running_text(picture& into, std::string_view text, bool utf8);
void place_running_text(picture& into, std::string_view text, bool utf8, std::string& sent);

// Running text as those bytes alone, for what a terminal shows outside the
// picture, wrapped as the terminal wraps it: the small-window notice and
// the farewell.
std::string running_text_bytes(std::string_view text, bool utf8);
