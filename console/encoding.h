#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the game's bytes look on the terminal. The game's text is single
// bytes in the PC character set (code page 437): the enemies are its bytes
// 0xE8 to 0xEF.

// Appends one cell's glyph as the terminal should receive it: the code page
// 437 character in UTF-8, or a plain stand-in on other terminals that keeps
// the eight enemy glyphs apart.
void encode_glyph(unsigned char glyph, bool utf8, std::string& out);

// Appends running text (menus, names) so that it can never work as a control
// sequence: control bytes are shown in caret form (^[ for Escape), newlines
// become carriage return and line feed, tabs stay. On a UTF-8 terminal a
// well-formed UTF-8 character passes unchanged and a stray high byte shows as
// its code page 437 character.
void encode_text(std::string_view text, bool utf8, std::string& out);

// One cell of running text as the picture of the screen keeps it: a
// well-formed UTF-8 character on a UTF-8 terminal takes one cell, shown by
// its code page 437 byte ('?' when it has none); any other byte is a cell.
struct text_cell {
    unsigned char glyph;
    std::size_t length;  // bytes of `text` it stands for
};
text_cell next_text_cell(std::string_view text, bool utf8);

// The caret form of a control byte as it goes into the picture of the
// screen: "^[" for Escape, "^?" for Delete; empty for any other byte.
std::string_view caret_form(unsigned char byte);
