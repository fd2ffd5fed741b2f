#include "console/screen_diff.h"

#include "console/escapes.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

bool cursor_at(const cursor& at, int column, int row)
{
    return !at.wrap_pending && !at.lost && at.column == column && at.row == row;
}

void step_past(cursor& at, const cell& sent)
{
    if (sent.width == 2)
        at.lost = true;
    const int width = sent.width == 2 ? 2 : 1;
    if (at.column + width > SCREEN_COLUMNS) {
        at.column = SCREEN_COLUMNS;
        at.wrap_pending = true;
    }
    else {
        at.column += width;
    }
}

void send_cell(cursor& at, ink& current, const cell& sent, terminal_style style, std::string& out)
{
    if (needs_ink(sent, style) && sent.colour != current) {
        out += ink_switch(current, sent.colour);
        current = sent.colour;
    }
    out += sent.text();
    step_past(at, sent);
}

// Re-sending the unchanged cells between the cursor and the next change on
// its row moves the cursor too, and over a short gap costs less than a move.
// Only narrow cells that show right in the current ink qualify.
bool fill_gap(cursor& at, ink current, const picture& wanted, int column, int row, std::size_t move_cost,
              terminal_style style, std::string& out)
{
    if (at.wrap_pending || at.lost || at.row != row || at.column >= column)
        return false;
    std::size_t cost = 0;
    for (int gap = at.column; gap < column; ++gap) {
        const cell& sent = picture_at(wanted, gap, row);
        if (sent.width != 1 || (needs_ink(sent, style) && sent.colour != current))
            return false;
        cost += sent.size;
        if (cost >= move_cost)
            return false;
    }
    for (int gap = at.column; gap < column; ++gap)
        out += picture_at(wanted, gap, row).text();
    at.column = column;
    return true;
}

}  // namespace

std::string cheapest_move(const cursor& from, int column, int row)
{
    std::string best;
    append_short_position(best, column, row);
    if (from.wrap_pending || from.lost)
        return best;

    std::array<std::string, 2> vertical;
    std::size_t verticals = 1;
    if (row != from.row) {
        append_csi(vertical[0], std::abs(row - from.row), row < from.row ? 'A' : 'B');
        append_csi(vertical[1], row, 'd');
        verticals = 2;
    }

    std::array<std::string, 4> horizontal;
    std::size_t horizontals = 1;
    if (column != from.column) {
        append_csi(horizontal[0], column, 'G');
        const int distance = std::abs(column - from.column);
        append_csi(horizontal[1], distance, column < from.column ? 'D' : 'C');
        horizontals = 2;
        if (column < from.column && distance <= 4)
            horizontal[horizontals++] = std::string(static_cast<std::size_t>(distance), '\b');
        if (column == 1)
            horizontal[horizontals++] = "\r";
    }

    for (std::size_t v = 0; v < verticals; ++v)
        for (std::size_t h = 0; h < horizontals; ++h)
            if (vertical[v].size() + horizontal[h].size() < best.size())
                best = vertical[v] + horizontal[h];
    return best;
}

bool needs_ink(const cell& sent, terminal_style style)
{
    return style.colour && (sent.size != 1 || sent.bytes[0] != ' ');
}

// Most cells hold one byte, so the first byte settles most comparisons.
bool looks_same(const cell& a, const cell& b, terminal_style style)
{
    return a.bytes[0] == b.bytes[0] && a.size == b.size && a.width == b.width &&
           (a.size <= 1 || a.bytes == b.bytes) && (!needs_ink(a, style) || a.colour == b.colour);
}

void render_changes(picture& shown, picture& wanted, terminal_style style, std::string& out)
{
    if (!wanted.any_dirty)
        return;
    cursor at{shown.column, shown.row, shown.wrap_pending};
    ink current = shown.colour;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const auto row_index = static_cast<std::size_t>(row - 1);
        if (!wanted.dirty[row_index])
            continue;
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            const cell& next = picture_at(wanted, column, row);
            // The right half of a wide character goes with its left half.
            if (next.width == 0 || looks_same(picture_at(shown, column, row), next, style))
                continue;
            if (!cursor_at(at, column, row)) {
                const std::string move = cheapest_move(at, column, row);
                if (!fill_gap(at, current, wanted, column, row, move.size(), style, out)) {
                    out += move;
                    at = {column, row, false};
                }
            }
            send_cell(at, current, next, style, out);
        }
        const auto first = wanted.cells.begin() + static_cast<std::ptrdiff_t>(row_index * SCREEN_COLUMNS);
        std::copy(first, first + SCREEN_COLUMNS,
                  shown.cells.begin() + static_cast<std::ptrdiff_t>(row_index * SCREEN_COLUMNS));
        wanted.dirty[row_index] = false;
    }
    wanted.any_dirty = false;
    if (at.lost) {
        // Settle where the cursor stands before anything relies on it.
        append_short_position(out, at.column, at.row);
        at = {at.column, at.row, false};
    }
    shown.column = at.column;
    shown.row = at.row;
    shown.wrap_pending = at.wrap_pending;
    shown.colour = current;
}
