#include "console/screen_diff.h"

#include "console/escapes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Counts on an 80x25 window have at most three digits.
std::size_t digits(int number) { return number < 10 ? 1 : number < 100 ? 2 : 3; }

// ESC [ count final, the count left out when it is 1.
std::size_t csi_cost(int count) { return 3 + (count == 1 ? 0 : digits(count)); }

// ESC [ row ; column H with the defaults left out.
std::size_t position_cost(int column, int row)
{
    return 3 + (row == 1 ? 0 : digits(row)) + (column == 1 ? 0 : 1 + digits(column));
}

enum class way : std::uint8_t {
    stay,
    up,                // CUU
    down,              // CUD
    line_feeds,        // LF, one a row
    to_row,            // VPA
    left,              // CUB
    right,             // CUF
    backspaces,        // BS, one a column
    to_column,         // CHA; HPA is as long and does the same
    carriage_return,   // CR
    resend,            // the cells on the way, sent again
    return_and_resend  // CR, then the cells from column 1
};

struct leg {
    std::size_t cost;
    way how;
};

struct move_plan {
    std::size_t cost;
    bool absolute;  // CUP
    way vertical;
    way horizontal;
};

leg vertical_leg(int from, int to)
{
    if (from == to)
        return {0, way::stay};
    leg best{csi_cost(to), way::to_row};
    const int distance = std::abs(to - from);
    if (csi_cost(distance) < best.cost)
        best = {csi_cost(distance), to < from ? way::up : way::down};
    // The target row is on the window, so no line feed is sent on the bottom row.
    if (to > from && static_cast<std::size_t>(distance) < best.cost)
        best = {static_cast<std::size_t>(distance), way::line_feeds};
    return best;
}

// Sending again the cells of `row` from `first` up to `end` moves the cursor
// over them. Only narrow cells that show right in the current ink qualify;
// `limit` comes back when they do not, or cost that much.
std::size_t resend_cost(const picture& wanted, int row, int first, int end, ink current, terminal_style style,
                        std::size_t limit)
{
    std::size_t cost = 0;
    for (int column = first; column < end; ++column) {
        const cell& sent = picture_at(wanted, column, row);
        if (sent.width != 1 || (needs_ink(sent, style) && sent.colour != current))
            return limit;
        cost += sent.size;
        if (cost >= limit)
            return limit;
    }
    return cost;
}

leg horizontal_leg(int from, int to, int row, ink current, const picture& wanted, terminal_style style)
{
    if (from == to)
        return {0, way::stay};
    if (to == 1)
        return {1, way::carriage_return};
    leg best{csi_cost(to), way::to_column};
    const int distance = std::abs(to - from);
    if (csi_cost(distance) < best.cost)
        best = {csi_cost(distance), to < from ? way::left : way::right};
    if (to < from) {
        if (static_cast<std::size_t>(distance) < best.cost)
            best = {static_cast<std::size_t>(distance), way::backspaces};
        const std::size_t again = 1 + resend_cost(wanted, row, 1, to, current, style, best.cost - 1);
        if (again < best.cost)
            best = {again, way::return_and_resend};
    }
    else {
        const std::size_t again = resend_cost(wanted, row, from, to, current, style, best.cost);
        if (again < best.cost)
            best = {again, way::resend};
    }
    return best;
}

move_plan plan_move(const cursor& from, int column, int row, ink current, const picture& wanted,
                    terminal_style style)
{
    const move_plan absolute{position_cost(column, row), true, way::stay, way::stay};
    if (from.wrap_pending || from.lost)
        return absolute;
    if (from.column == column && from.row == row)
        return {0, false, way::stay, way::stay};
    const leg vertical = vertical_leg(from.row, row);
    if (vertical.cost >= absolute.cost)
        return absolute;
    const leg horizontal = horizontal_leg(from.column, column, row, current, wanted, style);
    if (vertical.cost + horizontal.cost >= absolute.cost)
        return absolute;
    return {vertical.cost + horizontal.cost, false, vertical.how, horizontal.how};
}

void append_cells(std::string& out, const picture& wanted, int row, int first, int end)
{
    for (int column = first; column < end; ++column)
        out += picture_at(wanted, column, row).text();
}

void append_move(std::string& out, const move_plan& plan, const cursor& from, int column, int row,
                 const picture& wanted)
{
    if (plan.absolute) {
        append_short_position(out, column, row);
        return;
    }
    switch (plan.vertical) {
    case way::up:
        append_csi(out, from.row - row, 'A');
        break;
    case way::down:
        append_csi(out, row - from.row, 'B');
        break;
    case way::line_feeds:
        out.append(static_cast<std::size_t>(row - from.row), '\n');
        break;
    case way::to_row:
        append_csi(out, row, 'd');
        break;
    default:
        break;
    }
    switch (plan.horizontal) {
    case way::left:
        append_csi(out, from.column - column, 'D');
        break;
    case way::right:
        append_csi(out, column - from.column, 'C');
        break;
    case way::backspaces:
        out.append(static_cast<std::size_t>(from.column - column), '\b');
        break;
    case way::to_column:
        append_csi(out, column, 'G');
        break;
    case way::carriage_return:
        out += '\r';
        break;
    case way::resend:
        append_cells(out, wanted, row, from.column, column);
        break;
    case way::return_and_resend:
        out += '\r';
        append_cells(out, wanted, row, 1, column);
        break;
    default:
        break;
    }
}

// The least a move to `row` can cost, whatever the column: the cost of the
// move down or up alone, or of the shortest CUP to that row.
std::size_t least_to_row(const cursor& from, int row)
{
    const std::size_t absolute = 3 + (row == 1 ? 0 : digits(row));
    if (from.wrap_pending || from.lost)
        return absolute;
    return std::min(vertical_leg(from.row, row).cost, absolute);
}

// The least a move along a row can cost: every cell sent again is a byte,
// and every escape at least three.
std::size_t least_along(int from, int to)
{
    if (to >= from)
        return static_cast<std::size_t>(std::min(to - from, 3));
    return static_cast<std::size_t>(std::min({from - to, 3, to}));
}

// Frames of up to this many runs get their order mended. Past the larger
// count the search for the nearest run would cost more time than a tick
// has, and the rows are taken in turn.
constexpr std::size_t small_frame = 8;
constexpr std::size_t greedy_frame = 64;

// The frame's runs and the order they go in, kept from frame to frame so
// that a frame allocates nothing once the first large one has been sent.
std::vector<changed_run> runs;
std::vector<std::size_t> order;
std::vector<std::uint8_t> taken;
std::array<std::size_t, SCREEN_ROWS> row_left{};       // runs not yet taken on each row
std::array<std::size_t, SCREEN_ROWS + 1> row_start{};  // the first run of each row, and an end

std::size_t step_cost(const cursor& at, ink current, const changed_run& run, const picture& wanted,
                      terminal_style style)
{
    return move_cost(at, run.first, run.row, current, wanted, style) + ink_cost(current, run);
}

ink ink_after(ink current, const changed_run& run) { return run.inked ? run.colour : current; }

std::size_t row_major_cost(cursor at, ink current, const picture& wanted, terminal_style style)
{
    std::size_t cost = 0;
    for (const changed_run& run : runs) {
        cost += step_cost(at, current, run, wanted, style);
        at = cursor_after(run);
        current = ink_after(current, run);
    }
    return cost + settle_cost(at);
}

// The best run among those not yet taken on `row`, if it costs less than
// `best` from the cursor.
void best_on_row(const cursor& at, ink current, int row, const picture& wanted, terminal_style style,
                 std::size_t& best, std::size_t& chosen)
{
    const auto row_index = static_cast<std::size_t>(row - 1);
    if (row_left[row_index] == 0)
        return;
    const std::size_t to_row = least_to_row(at, row);
    if (to_row >= best)
        return;
    for (std::size_t index = row_start[row_index]; index < row_start[row_index + 1]; ++index) {
        if (taken[index])
            continue;
        const changed_run& run = runs[index];
        const std::size_t ink = ink_cost(current, run);
        const std::size_t along = at.wrap_pending || at.lost ? 0 : least_along(at.column, run.first);
        if (to_row + along + ink >= best)
            continue;
        const std::size_t cost = move_cost(at, run.first, run.row, current, wanted, style) + ink;
        if (cost < best) {
            best = cost;
            chosen = index;
        }
    }
}

// Each run in turn is the one cheapest to reach from where the last one
// left the cursor, its ink switch counted in. Rows near the cursor are
// looked at first; no other row can be reached for less than three bytes.
std::size_t nearest_next_order(cursor at, ink current, const picture& wanted, terminal_style style)
{
    order.clear();
    taken.assign(runs.size(), 0);
    for (std::size_t row = 0; row < SCREEN_ROWS; ++row)
        row_left[row] = row_start[row + 1] - row_start[row];
    std::size_t total = 0;
    while (order.size() < runs.size()) {
        std::size_t best = std::numeric_limits<std::size_t>::max();
        std::size_t chosen = runs.size();
        const bool relative = !at.wrap_pending && !at.lost;
        if (relative)
            for (int row = at.row; row <= std::min(at.row + 2, SCREEN_ROWS); ++row)
                best_on_row(at, current, row, wanted, style, best, chosen);
        if (best > 3)
            for (int row = 1; row <= SCREEN_ROWS; ++row)
                if (!relative || row < at.row || row > at.row + 2)
                    best_on_row(at, current, row, wanted, style, best, chosen);
        taken[chosen] = 1;
        --row_left[static_cast<std::size_t>(runs[chosen].row - 1)];
        order.push_back(chosen);
        total += best;
        at = cursor_after(runs[chosen]);
        current = ink_after(current, runs[chosen]);
    }
    return total + settle_cost(at);
}

std::size_t order_cost(cursor at, ink current, const picture& wanted, terminal_style style)
{
    std::size_t cost = 0;
    for (std::size_t index : order) {
        cost += step_cost(at, current, runs[index], wanted, style);
        at = cursor_after(runs[index]);
        current = ink_after(current, runs[index]);
    }
    return cost + settle_cost(at);
}

// Where the nearest run next goes wrong, it is mostly by one run taken too
// early or too late: in a small frame each run is tried in every other
// place, and kept where it costs least.
std::size_t move_runs_about(const cursor& at, ink current, const picture& wanted, terminal_style style,
                            std::size_t cost)
{
    for (std::size_t from = 0; from < order.size(); ++from)
        for (std::size_t to = 0; to < order.size(); ++to) {
            if (to == from)
                continue;
            const std::size_t moved = order[from];
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(from));
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), moved);
            const std::size_t tried = order_cost(at, current, wanted, style);
            if (tried < cost) {
                cost = tried;
                continue;
            }
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(to));
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(from), moved);
        }
    return cost;
}

void send_run(cursor& at, ink& current, const changed_run& run, const picture& wanted, terminal_style style,
              std::string& out)
{
    const move_plan move = plan_move(at, run.first, run.row, current, wanted, style);
    append_move(out, move, at, run.first, run.row, wanted);
    for (int column = run.first; column < run.end; ++column) {
        const cell& sent = picture_at(wanted, column, run.row);
        if (sent.width == 0)
            continue;
        if (needs_ink(sent, style) && sent.colour != current) {
            out += ink_switch(current, sent.colour);
            current = sent.colour;
        }
        out += sent.text();
    }
    at = cursor_after(run);
}

}  // namespace

void find_changed_runs(const picture& shown, const picture& wanted, terminal_style style,
                       std::vector<changed_run>& found)
{
    found.clear();
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        // Most rows marked dirty were drawn over with what they showed.
        if (!wanted.dirty[static_cast<std::size_t>(row - 1)] ||
            std::memcmp(&picture_at(shown, 1, row), &picture_at(wanted, 1, row),
                        SCREEN_COLUMNS * sizeof(cell)) == 0)
            continue;
        for (int column = 1; column <= SCREEN_COLUMNS;) {
            const cell& next = picture_at(wanted, column, row);
            const cell& before = picture_at(shown, column, row);
            // The right half of a wide character goes with its left half.
            if (next.width == 0 || std::memcmp(&before, &next, sizeof(cell)) == 0 ||
                looks_same(before, next, style)) {
                ++column;
                continue;
            }
            const bool inked = needs_ink(next, style);
            const bool extends = !found.empty() && found.back().row == row && found.back().end == column &&
                                 !found.back().ends_wide &&
                                 (!inked || !found.back().inked || found.back().colour == next.colour);
            if (!extends)
                found.push_back({row, column, column, false, ink::plain, 0, false});
            changed_run& run = found.back();
            if (inked) {
                run.inked = true;
                run.colour = next.colour;
            }
            run.bytes += next.size;
            run.ends_wide = next.width == 2;
            run.end = column + (next.width == 2 ? 2 : 1);
            column = run.end;
        }
    }
}

std::size_t move_cost(const cursor& from, int column, int row, ink current, const picture& wanted,
                      terminal_style style)
{
    return plan_move(from, column, row, current, wanted, style).cost;
}

std::size_t ink_cost(ink current, const changed_run& run)
{
    return run.inked && run.colour != current ? ink_switch(current, run.colour).size() : 0;
}

cursor cursor_after(const changed_run& run)
{
    if (run.end > SCREEN_COLUMNS)
        return {SCREEN_COLUMNS, run.row, true, run.ends_wide};
    return {run.end, run.row, false, run.ends_wide};
}

std::size_t settle_cost(const cursor& at) { return at.lost ? position_cost(at.column, at.row) : 0; }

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
    find_changed_runs(shown, wanted, style, runs);
    cursor at{shown.column, shown.row, shown.wrap_pending};
    ink current = shown.colour;

    std::size_t next = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        row_start[static_cast<std::size_t>(row - 1)] = next;
        while (next < runs.size() && runs[next].row == row)
            ++next;
    }
    row_start[SCREEN_ROWS] = next;
    // The nearest run next is cheap and close to the best order, but not
    // always as good as taking the rows in turn.
    bool row_major = true;
    if (runs.size() <= greedy_frame) {
        std::size_t cost = nearest_next_order(at, current, wanted, style);
        if (runs.size() <= small_frame)
            cost = move_runs_about(at, current, wanted, style, cost);
        row_major = cost >= row_major_cost(at, current, wanted, style);
    }
    for (std::size_t step = 0; step < runs.size(); ++step) {
        const changed_run& run = runs[row_major ? step : order[step]];
        send_run(at, current, run, wanted, style, out);
    }

    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const auto row_index = static_cast<std::size_t>(row - 1);
        if (!wanted.dirty[row_index])
            continue;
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
