#pragma once

#include "console/console.h"

#include <array>
#include <string_view>

// A picture of the 80x25 window: what the game has drawn, or what the
// terminal shows. Writing follows the rules of a terminal: the text lands at
// the cursor, a newline goes to column 1 of the next row, a tab to the next
// stop of every 8 columns, and the last column wraps to the next row.

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

struct cell {
    unsigned char glyph = ' ';
    ink colour = ink::plain;

    bool operator==(const cell&) const = default;
};

struct screen {
    std::array<cell, SCREEN_COLUMNS * SCREEN_ROWS> cells;
    int column = 1;
    int row = 1;
    bool wrap_pending = false;  // the last column was written; the next glyph wraps
    ink colour = ink::plain;
};

void screen_clear(screen& picture);

// Ignores positions outside the window.
void screen_goto(screen& picture, int column, int row);

// One byte of text: a glyph, a newline or a tab. Writing past the bottom
// row scrolls the picture up.
void screen_write(screen& picture, unsigned char byte);
void screen_write(screen& picture, std::string_view text);

const cell& screen_at(const screen& picture, int column, int row);

// One row as text, glyph bytes as they are; handy in tests.
std::string_view screen_row_text(const screen& picture, int row, std::array<char, SCREEN_COLUMNS>& buffer);
