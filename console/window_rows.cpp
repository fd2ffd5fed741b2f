/*
 * Decides which rows of the 25-row picture a window shows and builds that view as a picture of its
 * own. first_row_shown picks the top row from the window's height and bottom_row_in_use, and
 * picture_from_row then shifts the rows up, carrying dirty marks, cursor and scroll count, so the
 * presenter treats the view like any picture.
 */
#include "console/window_rows.h"

#include <algorithm>
#include <cstddef>

bool window_too_small(window_size window)
{
    return window.columns < smallest_window.columns || window.rows < smallest_window.rows;
}

bool bottom_row_in_use(const picture& drawn)
{
    // A shown cursor on the bottom row counts as use even when every cell there is blank.
    if (drawn.cursor_shown && drawn.row == SCREEN_ROWS)
        return true;
    const cell blank{};
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
        if (picture_at(drawn, column, SCREEN_ROWS) != blank)
            return true;
    return false;
}

int first_row_shown(const picture& drawn, window_size window)
{
    if (window.rows >= SCREEN_ROWS || !bottom_row_in_use(drawn))
        return 1;
    // A window of 24 rows gives 25 - 24 + 1 = 2.
    return SCREEN_ROWS - window.rows + 1;
}

void picture_from_row(const picture& drawn, int first, bool whole, picture& view)
{
    const int moved_rows = first - 1;
    view.any_dirty = false;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const auto index = static_cast<std::size_t>(row - 1);
        const int from = row + moved_rows;
        const auto cells_at = [](int at) { return static_cast<std::ptrdiff_t>((at - 1) * SCREEN_COLUMNS); };
        // With first 2, view row 25 would read row 26, so it comes up blank and clean.
        if (from > SCREEN_ROWS) {
            std::fill_n(view.cells.begin() + cells_at(row), SCREEN_COLUMNS, cell{});
            view.dirty[index] = false;
            view.changed_from[index] = 0;
            view.changed_to[index] = 0;
            continue;
        }
        const auto source = static_cast<std::size_t>(from - 1);
        // Rows not dirty keep what an earlier call copied into the view.
        if (whole || drawn.dirty[source])
            std::copy_n(drawn.cells.begin() + cells_at(from), SCREEN_COLUMNS,
                        view.cells.begin() + cells_at(row));
        view.dirty[index] = drawn.dirty[source];
        view.changed_from[index] = drawn.changed_from[source];
        view.changed_to[index] = drawn.changed_to[source];
        view.any_dirty = view.any_dirty || drawn.dirty[source];
    }
    view.column = drawn.column;
    // A cursor above the window's first row lands on its top row: drawn row 1 with first 2 gives
    // 1.
    view.row = std::max(1, drawn.row - moved_rows);
    view.wrap_pending = drawn.wrap_pending;
    view.colour = drawn.colour;
    // Each row the view moves down counts as a scroll, so the presenter sends a line feed instead
    // of repainting.
    view.scrolls = drawn.scrolls + static_cast<unsigned>(moved_rows);
    view.blanked = drawn.blanked;
    view.cursor_shown = drawn.cursor_shown;
}
