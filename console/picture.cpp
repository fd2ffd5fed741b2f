#include "console/picture.h"

#include <algorithm>

namespace {

constexpr int tab_width = 8;

cell& cell_at(picture& shown, int column, int row)
{
    return shown.cells[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + (column - 1))];
}

// Columns `first` up to before `end` of `row` were written.
void mark_dirty(picture& shown, int row, int first, int end)
{
    const auto index = static_cast<std::size_t>(row - 1);
    std::uint8_t& from = shown.changed_from[index];
    std::uint8_t& to = shown.changed_to[index];
    if (from == 0 && to == 0 && shown.dirty[index]) {
        // Marked dirty with no columns: the whole row is looked at already.
    }
    else if (from == 0 && to == 0) {
        from = static_cast<std::uint8_t>(first);
        to = static_cast<std::uint8_t>(end);
    }
    else {
        from = static_cast<std::uint8_t>(std::min<int>(from, first));
        to = static_cast<std::uint8_t>(std::max<int>(to, end));
    }
    shown.dirty[index] = true;
    shown.any_dirty = true;
}

void scroll_up(picture& shown)
{
    std::copy(shown.cells.begin() + SCREEN_COLUMNS, shown.cells.end(), shown.cells.begin());
    std::fill(shown.cells.end() - SCREEN_COLUMNS, shown.cells.end(), cell{});
    ++shown.scrolls;
    picture_mark_all_dirty(shown);
}

void next_line(picture& shown)
{
    shown.column = 1;
    shown.wrap_pending = false;
    if (shown.row == SCREEN_ROWS)
        scroll_up(shown);
    else
        ++shown.row;
}

// Writing over half of a wide character blanks its other half, as
// terminals do. Gives the columns that change, the glyph's among them.
column_span break_wide_neighbours(picture& shown, int column, int width)
{
    column_span changed{column, column + width};
    if (cell_at(shown, column, shown.row).width == 0 && column > 1) {
        cell_at(shown, column - 1, shown.row) = cell{};
        changed.first = column - 1;
    }
    const int last = column + width - 1;
    if (cell_at(shown, last, shown.row).width == 2 && last < SCREEN_COLUMNS) {
        cell_at(shown, last + 1, shown.row) = cell{};
        changed.end = last + 2;
    }
    return changed;
}

}  // namespace

cell narrow_cell(std::string_view bytes)
{
    cell made;
    made.bytes.fill(0);
    const std::size_t size = std::min(bytes.size(), made.bytes.size());
    std::copy_n(bytes.begin(), size, made.bytes.begin());
    made.size = static_cast<std::uint8_t>(size);
    return made;
}

void picture_clear(picture& shown)
{
    shown.cells.fill(cell{});
    shown.column = 1;
    shown.row = 1;
    shown.wrap_pending = false;
    picture_mark_all_dirty(shown);
}

void picture_goto(picture& shown, int column, int row)
{
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS)
        return;
    shown.column = column;
    shown.row = row;
    shown.wrap_pending = false;
}

void picture_put(picture& shown, cell glyph)
{
    if (shown.wrap_pending)
        next_line(shown);
    const int width = glyph.width == 2 ? 2 : 1;
    // A wide character never straddles the edge: it goes to the next row.
    if (width == 2 && shown.column == SCREEN_COLUMNS)
        next_line(shown);
    glyph.colour = glyph.text() == " " ? ink::plain : shown.colour;
    const column_span changed = break_wide_neighbours(shown, shown.column, width);
    cell_at(shown, shown.column, shown.row) = glyph;
    if (width == 2) {
        cell right_half = narrow_cell({});
        right_half.width = 0;
        right_half.colour = glyph.colour;
        cell_at(shown, shown.column + 1, shown.row) = right_half;
    }
    mark_dirty(shown, shown.row, changed.first, changed.end);
    if (shown.column + width > SCREEN_COLUMNS) {
        shown.column = SCREEN_COLUMNS;
        shown.wrap_pending = true;
    }
    else {
        shown.column += width;
    }
}

bool picture_attach(picture& shown, std::string_view mark)
{
    int column = shown.wrap_pending ? shown.column : shown.column - 1;
    if (column < 1)
        return false;
    if (cell_at(shown, column, shown.row).width == 0 && column > 1)
        --column;
    cell& base = cell_at(shown, column, shown.row);
    if (base.size + mark.size() > base.bytes.size())
        return false;
    std::copy(mark.begin(), mark.end(), base.bytes.begin() + base.size);
    base.size = static_cast<std::uint8_t>(base.size + mark.size());
    mark_dirty(shown, shown.row, column, column + 1);
    return true;
}

void picture_newline(picture& shown) { next_line(shown); }

void picture_tab(picture& shown)
{
    shown.column = std::min(SCREEN_COLUMNS, (shown.column - 1) / tab_width * tab_width + tab_width + 1);
    shown.wrap_pending = false;
}

long picture_cursor_index(const picture& shown)
{
    return (static_cast<long>(shown.row) - 1 + static_cast<long>(shown.scrolls)) * SCREEN_COLUMNS +
           (shown.column - 1) + (shown.wrap_pending ? 1 : 0);
}

spot picture_spot(const picture& shown, long index)
{
    const long in_window = std::clamp(index - static_cast<long>(shown.scrolls) * SCREEN_COLUMNS, 0L,
                                      long{SCREEN_COLUMNS} * SCREEN_ROWS - 1);
    return {static_cast<int>(in_window % SCREEN_COLUMNS) + 1,
            static_cast<int>(in_window / SCREEN_COLUMNS) + 1};
}

void picture_mark_all_dirty(picture& shown)
{
    shown.dirty.fill(true);
    shown.any_dirty = true;
    shown.changed_from.fill(1);
    shown.changed_to.fill(SCREEN_COLUMNS + 1);
}

void picture_mark_row_sent(picture& shown, int row)
{
    const auto index = static_cast<std::size_t>(row - 1);
    shown.dirty[index] = false;
    shown.changed_from[index] = 0;
    shown.changed_to[index] = 0;
}
