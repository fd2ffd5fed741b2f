#include "console/screen_diff.h"

#include "console/encoding.h"

#include <array>
#include <charconv>
#include <cstdlib>

namespace {

// After a glyph in the last column terminals disagree on where the cursor
// stands (waiting to wrap, or already on the next row), so from there only
// an absolute move is trusted.
struct cursor {
    int column;
    int row;
    bool wrap_pending;
};

void append_number(std::string& out, int number)
{
    std::array<char, 12> digits{};
    out.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr);
}

// ESC [ count final, leaving out a count of 1, which is the default.
void append_csi(std::string& out, int count, char final_byte)
{
    out += "\x1b[";
    if (count != 1)
        append_number(out, count);
    out += final_byte;
}

std::string absolute_move(int column, int row)
{
    std::string move = "\x1b[";
    if (row != 1 || column != 1)
        append_number(move, row);
    if (column != 1) {
        move += ';';
        append_number(move, column);
    }
    move += 'H';
    return move;
}

// The fewest bytes that take the cursor to (column, row). Only moves that
// stop at the edges are used: a newline or a wrap could scroll the window.
std::string cheapest_move(const cursor& from, int column, int row)
{
    std::string best = absolute_move(column, row);
    if (from.wrap_pending)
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

constexpr std::array<std::string_view, 8> full_ink = {
    "\x1b[m",     "\x1b[0;32m", "\x1b[0;35m", "\x1b[0;31m",
    "\x1b[0;34m", "\x1b[0;1m",  "\x1b[0;36m", "\x1b[0;1;36m",
};

// The same colours without the reset: they only add bold and a foreground.
constexpr std::array<std::string_view, 8> plain_to_ink = {
    "\x1b[m", "\x1b[32m", "\x1b[35m", "\x1b[31m", "\x1b[34m", "\x1b[1m", "\x1b[36m", "\x1b[1;36m",
};

std::size_t ink_index(ink colour) { return static_cast<std::size_t>(colour); }

// Status text is bold, player 1's in the default colour and player 2's in
// cyan; every other ink is a foreground colour without bold.
bool bold(ink colour) { return colour == ink::status || colour == ink::status2; }

// Bold only goes away with a reset, and so does a foreground colour when the
// next ink has none of its own.
std::string_view ink_switch(ink from, ink to)
{
    if (from == to)
        return {};
    const bool adds_only = from == ink::plain || (to != ink::status && (bold(to) || !bold(from)));
    return adds_only ? plain_to_ink[ink_index(to)] : full_ink[ink_index(to)];
}

std::size_t glyph_bytes(unsigned char glyph, bool utf8)
{
    static const auto lengths = [] {
        std::array<std::array<std::size_t, 256>, 2> table{};
        std::string bytes;
        for (std::size_t each = 0; each < 256; ++each)
            for (std::size_t mode = 0; mode < 2; ++mode) {
                bytes.clear();
                encode_glyph(static_cast<unsigned char>(each), mode == 1, bytes);
                table[mode][each] = bytes.size();
            }
        return table;
    }();
    return lengths[utf8 ? 1 : 0][glyph];
}

// A blank looks the same in any foreground colour.
bool needs_ink(const cell& sent, terminal_style style) { return style.colour && sent.glyph != ' '; }

bool looks_same(const cell& a, const cell& b, terminal_style style)
{
    return a.glyph == b.glyph && (!needs_ink(a, style) || a.colour == b.colour);
}

bool cursor_at(const cursor& at, int column, int row)
{
    return !at.wrap_pending && at.column == column && at.row == row;
}

void step_past(cursor& at)
{
    if (at.column == SCREEN_COLUMNS)
        at.wrap_pending = true;
    else
        ++at.column;
}

void send_cell(cursor& at, ink& current, const cell& sent, terminal_style style, std::string& out)
{
    if (needs_ink(sent, style) && sent.colour != current) {
        out += ink_switch(current, sent.colour);
        current = sent.colour;
    }
    encode_glyph(sent.glyph, style.utf8, out);
    step_past(at);
}

// Re-sending the unchanged cells between the cursor and the next change on
// its row moves the cursor too, and over a short gap costs less than a move.
// Only cells that show right in the current colour qualify.
bool fill_gap(cursor& at, ink current, const screen& wanted, int column, int row, std::size_t move_cost,
              terminal_style style, std::string& out)
{
    if (at.wrap_pending || at.row != row || at.column >= column)
        return false;
    std::size_t cost = 0;
    for (int gap = at.column; gap < column; ++gap) {
        const cell& sent = screen_at(wanted, gap, row);
        if (needs_ink(sent, style) && sent.colour != current)
            return false;
        cost += glyph_bytes(sent.glyph, style.utf8);
        if (cost >= move_cost)
            return false;
    }
    for (int gap = at.column; gap < column; ++gap)
        encode_glyph(screen_at(wanted, gap, row).glyph, style.utf8, out);
    at.column = column;
    return true;
}

}  // namespace

void render_changes(screen& shown, const screen& wanted, terminal_style style, std::string& out)
{
    cursor at{shown.column, shown.row, shown.wrap_pending};
    ink current = shown.colour;
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            const cell& next = screen_at(wanted, column, row);
            if (looks_same(screen_at(shown, column, row), next, style))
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
    shown.cells = wanted.cells;
    shown.column = at.column;
    shown.row = at.row;
    shown.wrap_pending = at.wrap_pending;
    shown.colour = current;
}

std::string_view ink_sequence(ink colour, terminal_style style)
{
    if (!style.colour)
        return {};
    return full_ink[ink_index(colour)];
}

std::size_t lower_bound_bytes(const screen& shown, const screen& wanted, terminal_style style)
{
    cursor at{shown.column, shown.row, shown.wrap_pending};
    ink current = shown.colour;
    std::size_t bytes = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            const cell& next = screen_at(wanted, column, row);
            if (looks_same(screen_at(shown, column, row), next, style))
                continue;
            if (!cursor_at(at, column, row)) {
                bytes += cheapest_move(at, column, row).size();
                at = {column, row, false};
            }
            if (needs_ink(next, style) && next.colour != current) {
                bytes += ink_switch(current, next.colour).size();
                current = next.colour;
            }
            bytes += glyph_bytes(next.glyph, style.utf8);
            step_past(at);
        }
    return bytes;
}
