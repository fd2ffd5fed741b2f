/*
 * Keeps a terminal-like picture: picture_put, picture_attach, picture_newline and picture_tab
 * write at a shared cursor that wraps from column 80 and scrolls at row 25, while every write
 * records which rows, and which columns on them, changed. A sender reads those spans through
 * picture_changed_columns and then calls picture_mark_row_sent or picture_mark_clean, so the next
 * frame covers only later writes. `scrolls` counts scrolls so that a cursor index stays comparable
 * after text moves up.
 */
#include "console/picture.h"

#include <algorithm>

namespace {

constexpr int tab_width = 8;

cell& cell_at(picture& drawing, int column, int row)
{
    // Column and row are 1-based, so column 1 of row 2 is index 80; callers keep them within 1..80
    // and 1..25.
    return drawing.cells[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + (column - 1))];
}

// Columns `first` up to before `end` of `row` were written.
void mark_dirty(picture& drawing, int row, int first, int end)
{
    const auto index = static_cast<std::size_t>(row - 1);
    std::uint8_t& from = drawing.changed_from[index];
    std::uint8_t& to = drawing.changed_to[index];
    // A dirty row with both bounds 0 is looked at whole, so a later write must not narrow it to
    // its own columns.
    if (from == 0 && to == 0 && drawing.dirty[index]) {
        // Marked dirty with no columns: the whole row is looked at already.
    }
    else if (from == 0 && to == 0) {
        from = static_cast<std::uint8_t>(first);
        to = static_cast<std::uint8_t>(end);
    }
    else {
        // Spans only widen: a write to columns [5,6) and then one to [10,11) leave [5,11). The
        // bounds fit a byte because end is at most 81.
        from = static_cast<std::uint8_t>(std::min<int>(from, first));
        to = static_cast<std::uint8_t>(std::max<int>(to, end));
    }
    drawing.dirty[index] = true;
    drawing.any_dirty = true;
}

void scroll_up(picture& drawing)
{
    std::copy(drawing.cells.begin() + SCREEN_COLUMNS, drawing.cells.end(), drawing.cells.begin());
    std::fill(drawing.cells.end() - SCREEN_COLUMNS, drawing.cells.end(), cell{});
    // `scrolls` lets picture_cursor_index count rows that have left the window; every row moved,
    // so all are dirty.
    ++drawing.scrolls;
    picture_mark_all_dirty(drawing);
}

void next_line(picture& drawing)
{
    drawing.column = 1;
    drawing.wrap_pending = false;
    if (drawing.row == SCREEN_ROWS)
        scroll_up(drawing);
    else
        ++drawing.row;
}

// Writing over half of a wide character blanks its other half, as
// terminals do. Gives the columns that change, the glyph's among them.
column_span break_wide_neighbours(picture& drawing, int column, int width)
{
    column_span changed{column, column + width};
    // A cell of width 0 is a right half: its left half one column back is blanked.
    if (cell_at(drawing, column, drawing.row).width == 0 && column > 1) {
        cell_at(drawing, column - 1, drawing.row) = cell{};
        changed.first = column - 1;
    }
    const int last = column + width - 1;
    // If the last column written was a left half, its right half is blanked, so writing a narrow
    // glyph at 10 over a wide one at 10–11 gives the span [10,12).
    if (cell_at(drawing, last, drawing.row).width == 2 && last < SCREEN_COLUMNS) {
        cell_at(drawing, last + 1, drawing.row) = cell{};
        changed.end = last + 2;
    }
    return changed;
}

}  // namespace

cell narrow_cell(std::string_view bytes)
{
    cell made;
    // Zero-filling the unused bytes lets the defaulted == compare whole cells without stray bytes.
    made.bytes.fill(0);
    const std::size_t size = std::min(bytes.size(), made.bytes.size());
    std::copy_n(bytes.begin(), size, made.bytes.begin());
    made.size = static_cast<std::uint8_t>(size);
    return made;
}

void picture_clear(picture& drawing)
{
    drawing.cells.fill(cell{});
    drawing.column = 1;
    drawing.row = 1;
    drawing.wrap_pending = false;
    // Lets the sender start with a blank screen instead of sending every cell.
    drawing.blanked = true;
    picture_mark_all_dirty(drawing);
}

void picture_goto(picture& drawing, int column, int row)
{
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS)
        return;
    drawing.column = column;
    drawing.row = row;
    drawing.wrap_pending = false;
}

void picture_put(picture& drawing, cell glyph)
{
    glyph.colour = glyph.size == 1 && glyph.bytes[0] == ' ' ? ink::plain : drawing.colour;
    // Nearly all that play draws is a narrow character over another: each
    // tick puts dozens of them.
    cell& over = cell_at(drawing, drawing.column, drawing.row);
    // The fast path applies only when neither cell has a neighbour half to break and no wrap is
    // due.
    if (!drawing.wrap_pending && glyph.width == 1 && over.width == 1) {
        over = glyph;
        mark_dirty(drawing, drawing.row, drawing.column, drawing.column + 1);
        // At column 80 the cursor stays put and the wrap waits for the next glyph, as terminals
        // do.
        if (drawing.column == SCREEN_COLUMNS)
            drawing.wrap_pending = true;
        else
            ++drawing.column;
        return;
    }
    if (drawing.wrap_pending)
        next_line(drawing);
    const int width = glyph.width == 2 ? 2 : 1;
    // A wide character never straddles the edge: it goes to the next row.
    if (width == 2 && drawing.column == SCREEN_COLUMNS)
        next_line(drawing);
    const column_span changed = break_wide_neighbours(drawing, drawing.column, width);
    cell_at(drawing, drawing.column, drawing.row) = glyph;
    if (width == 2) {
        cell right_half = narrow_cell({});
        right_half.width = 0;
        right_half.colour = glyph.colour;
        cell_at(drawing, drawing.column + 1, drawing.row) = right_half;
    }
    mark_dirty(drawing, drawing.row, changed.first, changed.end);
    // A wide glyph put at column 79 reaches 81, so the cursor stays on 80 with a wrap pending.
    if (drawing.column + width > SCREEN_COLUMNS) {
        drawing.column = SCREEN_COLUMNS;
        drawing.wrap_pending = true;
    }
    else {
        drawing.column += width;
    }
}

bool picture_attach(picture& drawing, std::string_view mark)
{
    // With a wrap pending, the cursor still stands on the last character written at column 80.
    int column = drawing.wrap_pending ? drawing.column : drawing.column - 1;
    if (column < 1)
        return false;
    // A combining mark belongs with the bytes of the left half.
    if (cell_at(drawing, column, drawing.row).width == 0 && column > 1)
        --column;
    cell& base = cell_at(drawing, column, drawing.row);
    if (base.size + mark.size() > base.bytes.size())
        return false;
    std::copy(mark.begin(), mark.end(), base.bytes.begin() + base.size);
    base.size = static_cast<std::uint8_t>(base.size + mark.size());
    mark_dirty(drawing, drawing.row, column, column + 1);
    return true;
}

void picture_newline(picture& drawing) { next_line(drawing); }

void picture_tab(picture& drawing)
{
    // Column 1 goes to 9 and column 9 to 17; column 77 would go to 81, so it stops at 80 without
    // wrapping.
    drawing.column = std::min(SCREEN_COLUMNS, (drawing.column - 1) / tab_width * tab_width + tab_width + 1);
    drawing.wrap_pending = false;
}

long picture_cursor_index(const picture& drawing)
{
    // Row 3, column 5 after 2 scrolls gives (2 + 2) * 80 + 4 = 324; a pending wrap counts as one
    // cell further on.
    return (static_cast<long>(drawing.row) - 1 + static_cast<long>(drawing.scrolls)) * SCREEN_COLUMNS +
           (drawing.column - 1) + (drawing.wrap_pending ? 1 : 0);
}

spot picture_spot(const picture& drawing, long index)
{
    // With 2 scrolls, 324 becomes 164, which is column 5, row 3. An index on a row that has
    // scrolled away clamps to 0, column 1, row 1.
    const long in_window = std::clamp(index - static_cast<long>(drawing.scrolls) * SCREEN_COLUMNS, 0L,
                                      long{SCREEN_COLUMNS} * SCREEN_ROWS - 1);
    return {static_cast<int>(in_window % SCREEN_COLUMNS) + 1,
            static_cast<int>(in_window / SCREEN_COLUMNS) + 1};
}

void picture_mark_all_dirty(picture& drawing)
{
    drawing.dirty.fill(true);
    drawing.any_dirty = true;
    // Bounds 1 to 81 name the whole row explicitly, so mark_dirty widening them changes nothing.
    drawing.changed_from.fill(1);
    drawing.changed_to.fill(SCREEN_COLUMNS + 1);
}

void picture_mark_clean(picture& drawing)
{
    drawing.dirty.fill(false);
    drawing.any_dirty = false;
    drawing.changed_from.fill(0);
    drawing.changed_to.fill(0);
}

void picture_mark_row_sent(picture& drawing, int row)
{
    const auto index = static_cast<std::size_t>(row - 1);
    drawing.dirty[index] = false;
    drawing.changed_from[index] = 0;
    drawing.changed_to[index] = 0;
}
