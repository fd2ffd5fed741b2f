#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// A picture of the 80x25 window, cell by cell: what the game has drawn, or
// what the terminal shows. Writing follows the rules of a terminal: a
// character lands at the cursor, the last column wraps to the next row, a
// newline goes to column 1 of the next row, a tab to the next stop of every
// 8 columns, and going past the bottom row scrolls the picture up.

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

// What a piece of the play screen is, so that it can be coloured; ship2 and
// status2 are player 2's.
enum class ink : std::uint8_t { plain, ship, shot, enemy, separator, status, ship2, status2 };

// One cell holds the bytes the terminal is sent for it, already in the
// terminal's encoding, so that painting it again gives back exactly what was
// shown. A wide character fills its cell and the next one, its right half.
struct cell {
    std::array<char, 12> bytes{' '};  // the character, then any marks combined with it
    std::uint8_t size = 1;
    std::uint8_t width = 1;  // 2: the left half of a wide character; 0: its right half
    ink colour = ink::plain;

    std::string_view text() const { return {bytes.data(), size}; }
    bool operator==(const cell&) const = default;
};

struct picture {
    std::array<cell, SCREEN_COLUMNS * SCREEN_ROWS> cells;
    int column = 1;
    int row = 1;
    bool wrap_pending = false;  // the last column was written; the next character wraps
    ink colour = ink::plain;    // of what is written next
    // Rows changed since the picture was last sent, so a frame costs what
    // changed and not the whole window.
    std::array<bool, SCREEN_ROWS> dirty{};
    bool any_dirty = false;
    // Where on each dirty row the cells written since lie, so that a frame
    // compares those and not the whole row: columns `changed_from` up to
    // before `changed_to`. A dirty row with none (both 0) is looked at whole:
    // a row marked dirty by hand, cells and all, is never compared short.
    std::array<std::uint8_t, SCREEN_ROWS> changed_from{};
    std::array<std::uint8_t, SCREEN_ROWS> changed_to{};
    unsigned scrolls = 0;  // how often the picture has scrolled up, so typed text finds its start again
    bool blanked = false;  // cleared since it was last shown: a blank screen first costs less than cells
    bool cursor_shown = true;
};

// A narrow cell holding `bytes` (at most the size of a cell's bytes).
cell narrow_cell(std::string_view bytes);

// A blank picture, cursor at column 1, row 1. The cursor shows as before.
void picture_clear(picture& drawing);

// Ignores positions outside the window.
void picture_goto(picture& drawing, int column, int row);

// Puts `glyph` (narrow or wide) at the cursor in the picture's ink and moves
// the cursor past it. A blank looks the same in any colour, so it is kept
// plain.
void picture_put(picture& drawing, cell glyph);

// Adds a combining mark to the character before the cursor. False, and
// nothing changes, when there is no such character or no room in its cell.
bool picture_attach(picture& drawing, std::string_view mark);

void picture_newline(picture& drawing);
void picture_tab(picture& drawing);

inline const cell& picture_at(const picture& drawing, int column, int row)
{
    return drawing.cells[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + (column - 1))];
}

// The cursor counted in cells from the top left of everything written so
// far, scrolled-away rows included; and where such a count stands now
// (column 1, row 1 once it has scrolled out of the window).
struct spot {
    int column;
    int row;
};
long picture_cursor_index(const picture& drawing);
spot picture_spot(const picture& drawing, long index);

void picture_mark_all_dirty(picture& drawing);

// Every row as sent: nothing on it changed since.
void picture_mark_clean(picture& drawing);

// The columns of a dirty row that may have changed since it was sent, as
// [first, end); and the row sent, nothing on it changed since.
struct column_span {
    int first;
    int end;
};
inline column_span picture_changed_columns(const picture& drawing, int row)
{
    const auto index = static_cast<std::size_t>(row - 1);
    if (drawing.changed_from[index] == 0 && drawing.changed_to[index] == 0)
        return {1, SCREEN_COLUMNS + 1};
    return {drawing.changed_from[index], drawing.changed_to[index]};
}
void picture_mark_row_sent(picture& drawing, int row);
