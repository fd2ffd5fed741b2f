/*
 * Keeps a picture of the 80x25 window as bytes are written to it, the way a terminal would. Each
 * byte lands at the cursor, and the cursor, the pending wrap and the scrolling follow from it.
 * Columns and rows are 1-based and index a row-major array of cells. Only screen_write sets
 * wrap_pending; screen_goto, screen_clear, tabs and next_line clear it.
 */
#include "console/screen.h"

#include <algorithm>

namespace {

constexpr int tab_width = 8;

cell& cell_at(screen& picture, int column, int row)
{
    return picture.cells[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + (column - 1))];
}

void scroll_up(screen& picture)
{
    // Rows 2 to 25 move up one row, then the bottom row is blanked.
    std::copy(picture.cells.begin() + SCREEN_COLUMNS, picture.cells.end(), picture.cells.begin());
    std::fill(picture.cells.end() - SCREEN_COLUMNS, picture.cells.end(), cell{});
}

void next_line(screen& picture)
{
    picture.column = 1;
    picture.wrap_pending = false;
    if (picture.row == SCREEN_ROWS)
        scroll_up(picture);
    else
        ++picture.row;
}

}  // namespace

void screen_clear(screen& picture)
{
    picture.cells.fill(cell{});
    picture.column = 1;
    picture.row = 1;
    picture.wrap_pending = false;
}

void screen_goto(screen& picture, int column, int row)
{
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS)
        return;
    picture.column = column;
    picture.row = row;
    picture.wrap_pending = false;
}

void screen_write(screen& picture, unsigned char byte)
{
    if (byte == '\n') {
        next_line(picture);
        return;
    }
    if (byte == '\t') {
        // The next multiple of 8 plus one: column 3 gives 2/8*8+8+1 = 9. From column 73 on, the
        // result is held at column 80.
        picture.column =
            std::min(SCREEN_COLUMNS, (picture.column - 1) / tab_width * tab_width + tab_width + 1);
        picture.wrap_pending = false;
        return;
    }
    // The wrap waits for the next glyph, so a glyph in column 80 leaves the cursor there; a
    // newline or tab cancels the wrap instead.
    if (picture.wrap_pending)
        next_line(picture);
    // A blank looks the same in any colour, so it is kept plain.
    cell_at(picture, picture.column, picture.row) = {byte, byte == ' ' ? ink::plain : picture.colour};
    if (picture.column == SCREEN_COLUMNS)
        picture.wrap_pending = true;
    else
        ++picture.column;
}

void screen_write(screen& picture, std::string_view text)
{
    for (char byte : text)
        screen_write(picture, static_cast<unsigned char>(byte));
}

const cell& screen_at(const screen& picture, int column, int row)
{
    return picture.cells[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + (column - 1))];
}

// The view points into `buffer`, so it is valid only while the buffer lives.
std::string_view screen_row_text(const screen& picture, int row, std::array<char, SCREEN_COLUMNS>& buffer)
{
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
        buffer[static_cast<std::size_t>(column - 1)] =
            static_cast<char>(screen_at(picture, column, row).glyph);
    return {buffer.data(), buffer.size()};
}
