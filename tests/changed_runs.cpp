#include "changed_runs.h"

#include "console/escapes.h"

std::size_t changed_runs_bytes(const picture& shown, const picture& wanted, terminal_style style)
{
    cursor at{shown.column, shown.row, shown.wrap_pending};
    ink current = shown.colour;
    std::size_t bytes = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            const cell& next = picture_at(wanted, column, row);
            if (next.width == 0 || looks_same(picture_at(shown, column, row), next, style))
                continue;
            if (at.wrap_pending || at.lost || at.column != column || at.row != row) {
                bytes += cheapest_move(at, column, row).size();
                at = {column, row, false};
            }
            if (needs_ink(next, style) && next.colour != current) {
                bytes += ink_switch(current, next.colour).size();
                current = next.colour;
            }
            bytes += next.size;
            const int width = next.width == 2 ? 2 : 1;
            at.lost = next.width == 2;
            if (at.column + width > SCREEN_COLUMNS)
                at.wrap_pending = true;
            else
                at.column += width;
        }
    return bytes;
}
