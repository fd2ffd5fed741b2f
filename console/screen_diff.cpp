#include "console/screen_diff.h"

#include "console/escapes.h"

#include <algorithm>
#include <array>
#include <bit>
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

[[gnu::always_inline]] inline leg vertical_leg(int from, int to)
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

// The moves along a row that send nothing but the move: CR, CHA, CUB or
// CUF, and BS.
[[gnu::always_inline]] inline leg along_leg(int from, int to)
{
    if (from == to)
        return {0, way::stay};
    if (to == 1)
        return {1, way::carriage_return};
    leg best{csi_cost(to), way::to_column};
    const int distance = std::abs(to - from);
    if (csi_cost(distance) < best.cost)
        best = {csi_cost(distance), to < from ? way::left : way::right};
    if (to < from && static_cast<std::size_t>(distance) < best.cost)
        best = {static_cast<std::size_t>(distance), way::backspaces};
    return best;
}

// Going along the row by sending cells again: those on the way, or after a
// CR those from column 1. A move that costs `limit` or more is never taken,
// so what is sent again is only counted up to there.
inline std::size_t resend_along(int from, int to, int row, ink current, const picture& wanted,
                                terminal_style style, std::size_t limit)
{
    // Every cell is at least a byte, and so is the CR.
    if (static_cast<std::size_t>(to > from ? to - from : to) >= limit)
        return limit;
    if (to > from)
        return resend_cost(wanted, row, from, to, current, style, limit);
    return 1 + resend_cost(wanted, row, 1, to, current, style, limit - 1);
}

// What the legs of a move cost, counted once for every pair of rows and of
// columns: most moves a frame weighs are looked up here.
struct move_costs {
    std::array<std::array<std::uint8_t, SCREEN_ROWS>, SCREEN_ROWS> vertical{};
    std::array<std::array<std::uint8_t, SCREEN_COLUMNS>, SCREEN_COLUMNS> along{};
    // The parts of a CUP: ESC [ and the row with its H; the semicolon and the column.
    std::array<std::uint8_t, SCREEN_ROWS + 1> cup_row{};
    std::array<std::uint8_t, SCREEN_COLUMNS + 1> cup_column{};

    move_costs()
    {
        for (int from = 1; from <= SCREEN_ROWS; ++from)
            for (int to = 1; to <= SCREEN_ROWS; ++to)
                vertical[static_cast<std::size_t>(from - 1)][static_cast<std::size_t>(to - 1)] =
                    static_cast<std::uint8_t>(vertical_leg(from, to).cost);
        for (int from = 1; from <= SCREEN_COLUMNS; ++from)
            for (int to = 1; to <= SCREEN_COLUMNS; ++to)
                along[static_cast<std::size_t>(from - 1)][static_cast<std::size_t>(to - 1)] =
                    static_cast<std::uint8_t>(along_leg(from, to).cost);
        for (int row = 1; row <= SCREEN_ROWS; ++row)
            cup_row[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(position_cost(1, row));
        for (int column = 2; column <= SCREEN_COLUMNS; ++column)
            cup_column[static_cast<std::size_t>(column)] =
                static_cast<std::uint8_t>(position_cost(column, 1) - position_cost(1, 1));
    }

    std::size_t absolute(int column, int row) const
    {
        return cup_row[static_cast<std::size_t>(row)] + cup_column[static_cast<std::size_t>(column)];
    }
    std::size_t up_or_down(int from, int to) const
    {
        return vertical[static_cast<std::size_t>(from - 1)][static_cast<std::size_t>(to - 1)];
    }
    std::size_t sideways(int from, int to) const
    {
        return along[static_cast<std::size_t>(from - 1)][static_cast<std::size_t>(to - 1)];
    }
};

const move_costs costs;

// The least a move to `row` can cost, whatever the column: the cost of the
// move down or up alone, or of the shortest CUP to that row.
std::size_t least_to_row(const cursor& from, int row)
{
    const std::size_t absolute = costs.absolute(1, row);
    if (from.wrap_pending || from.lost)
        return absolute;
    return std::min(costs.up_or_down(from.row, row), absolute);
}

// The least a move to each row can cost, from each row the cursor can stand
// on, and (0) from a cursor that only an absolute move can take.
struct row_reach {
    std::array<std::array<std::uint8_t, SCREEN_ROWS>, SCREEN_ROWS + 1> least{};

    row_reach()
    {
        for (int from = 0; from <= SCREEN_ROWS; ++from) {
            const cursor at{1, std::max(from, 1), from == 0};
            for (int row = 1; row <= SCREEN_ROWS; ++row)
                least[static_cast<std::size_t>(from)][static_cast<std::size_t>(row - 1)] =
                    static_cast<std::uint8_t>(least_to_row(at, row));
        }
    }
};

const row_reach reach;

// Inlined into each run a frame sends, as its hottest step: called out of
// line it costs a tick hundreds of instructions more.
[[gnu::always_inline]] inline move_plan plan_move(const cursor& from, int column, int row, ink current,
                                                  const picture& wanted, terminal_style style)
{
    const move_plan absolute{position_cost(column, row), true, way::stay, way::stay};
    if (from.wrap_pending || from.lost)
        return absolute;
    if (from.column == column && from.row == row)
        return {0, false, way::stay, way::stay};
    const leg vertical = vertical_leg(from.row, row);
    if (vertical.cost >= absolute.cost)
        return absolute;
    leg horizontal = along_leg(from.column, column);
    if (column != 1 && column != from.column) {
        const std::size_t limit = std::min(horizontal.cost, absolute.cost - vertical.cost);
        const std::size_t again = resend_along(from.column, column, row, current, wanted, style, limit);
        if (again < horizontal.cost)
            horizontal = {again, column < from.column ? way::return_and_resend : way::resend};
    }
    if (vertical.cost + horizontal.cost >= absolute.cost)
        return absolute;
    return {vertical.cost + horizontal.cost, false, vertical.how, horizontal.how};
}

// What plan_move comes to, from the tables: the orders of a frame weigh
// many moves for each one they send.
inline std::size_t move_bytes(const cursor& from, int column, int row, ink current, const picture& wanted,
                              terminal_style style)
{
    const std::size_t absolute = costs.absolute(column, row);
    if (from.wrap_pending || from.lost)
        return absolute;
    if (from.column == column && from.row == row)
        return 0;
    const std::size_t vertical = costs.up_or_down(from.row, row);
    if (vertical >= absolute)
        return absolute;
    std::size_t horizontal = costs.sideways(from.column, column);
    if (column != 1 && column != from.column) {
        const std::size_t limit = std::min(horizontal, absolute - vertical);
        horizontal =
            std::min(horizontal, resend_along(from.column, column, row, current, wanted, style, limit));
    }
    return std::min(vertical + horizontal, absolute);
}

void append_cells(std::string& out, const picture& wanted, int row, int first, int end)
{
    for (int column = first; column < end; ++column)
        out += picture_at(wanted, column, row).text();
}

[[gnu::always_inline]] inline void append_move(std::string& out, const move_plan& plan, const cursor& from,
                                               int column, int row, const picture& wanted)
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

// The least a move along a row can cost: every cell sent again is a byte,
// and every escape at least three.
std::size_t least_along(int from, int to)
{
    if (to >= from)
        return static_cast<std::size_t>(std::min(to - from, 3));
    return static_cast<std::size_t>(std::min({from - to, 3, to}));
}

constexpr std::size_t ink_count = 8;

// What each switch of ink costs, counted once.
struct ink_switch_costs {
    std::array<std::array<std::uint8_t, ink_count>, ink_count> bytes{};

    ink_switch_costs()
    {
        for (std::size_t from = 0; from < ink_count; ++from)
            for (std::size_t to = 0; to < ink_count; ++to)
                bytes[from][to] = static_cast<std::uint8_t>(
                    ink_switch(static_cast<ink>(from), static_cast<ink>(to)).size());
    }
};

const ink_switch_costs switch_costs;

ink ink_after(ink current, const changed_run& run) { return run.inked ? run.colour : current; }

// Frames of up to this many runs get their order mended. Past the larger
// count the search for the nearest run would cost more time than a tick
// has, and the rows are taken in turn.
constexpr std::size_t small_frame = 8;
constexpr std::size_t greedy_frame = 64;

// What a step costs, by where the cursor comes from (the frame's start, or
// the end of a run), the run it goes to and the ink in force; 0xff while
// not yet counted. A small frame asks for the same steps again and again
// while its order is mended.
constexpr std::uint8_t not_counted = 0xff;
using step_table = std::array<std::uint8_t, (small_frame + 1) * small_frame * ink_count>;

// The frame being ordered, and the order it goes in, kept from frame to
// frame so that a frame allocates nothing once the first large one has been
// sent.
struct frame_state {
    const picture* wanted = nullptr;
    terminal_style style{};
    cursor start{};
    ink start_ink = ink::plain;
    std::vector<changed_run> runs;
    std::vector<cursor> ends;  // where each run leaves the cursor
    std::vector<std::size_t> order;
    std::vector<std::uint8_t> taken;
    std::array<std::size_t, SCREEN_ROWS> row_left{};       // runs not yet taken on each row
    std::array<std::size_t, SCREEN_ROWS + 1> row_start{};  // the first run of each row, and an end
    bool small = false;
    step_table steps{};
};

frame_state frame;

// Where the cursor stands after `from`: 0 is the frame's start, run i ends
// at i + 1.
const cursor& cursor_at(std::size_t from) { return from == 0 ? frame.start : frame.ends[from - 1]; }

std::size_t count_step(std::size_t from, ink current, std::size_t to)
{
    const changed_run& run = frame.runs[to];
    return move_bytes(cursor_at(from), run.first, run.row, current, *frame.wanted, frame.style) +
           ink_cost(current, run);
}

std::size_t step_cost(std::size_t from, ink current, std::size_t to)
{
    if (!frame.small)
        return count_step(from, current, to);
    std::uint8_t& known =
        frame.steps[(from * small_frame + to) * ink_count + static_cast<std::size_t>(current)];
    if (known == not_counted)
        known = static_cast<std::uint8_t>(count_step(from, current, to));
    return known;
}

std::size_t row_major_cost()
{
    std::size_t cost = 0;
    std::size_t from = 0;
    ink current = frame.start_ink;
    for (std::size_t index = 0; index < frame.runs.size(); ++index) {
        cost += step_cost(from, current, index);
        from = index + 1;
        current = ink_after(current, frame.runs[index]);
    }
    return cost + settle_cost(cursor_at(from));
}

// Each run in turn is the one cheapest to reach from where the last one
// left the cursor, its ink switch counted in.
std::size_t nearest_next_order()
{
    const std::size_t count = frame.runs.size();
    frame.order.clear();
    frame.taken.assign(count, 0);
    std::uint32_t rows_left = 0;  // bit row - 1: the row has runs not yet taken
    for (std::size_t row = 0; row < SCREEN_ROWS; ++row) {
        frame.row_left[row] = frame.row_start[row + 1] - frame.row_start[row];
        if (frame.row_left[row] > 0)
            rows_left |= std::uint32_t{1} << row;
    }
    const changed_run* const runs = frame.runs.data();
    std::uint8_t* const taken = frame.taken.data();
    std::size_t total = 0;
    std::size_t from = 0;
    ink current = frame.start_ink;
    for (std::size_t placed = 0; placed < count; ++placed) {
        const cursor at = cursor_at(from);
        const bool relative = !at.wrap_pending && !at.lost;
        const auto& to_row = reach.least[relative ? static_cast<std::size_t>(at.row) : 0];
        std::size_t best = std::numeric_limits<std::size_t>::max();
        std::size_t chosen = count;
        // The best run on `rows` not yet taken that costs less than the best so far.
        const auto look_at = [&](std::uint32_t rows) {
            for (; rows != 0; rows &= rows - 1) {
                const auto row = static_cast<std::size_t>(std::countr_zero(rows));
                const std::size_t to_reach = to_row[row];
                if (to_reach >= best)
                    continue;
                for (std::size_t index = frame.row_start[row]; index < frame.row_start[row + 1]; ++index) {
                    if (taken[index])
                        continue;
                    const changed_run& run = runs[index];
                    const std::size_t ink = ink_cost(current, run);
                    if (to_reach + ink + (relative ? least_along(at.column, run.first) : 0) >= best)
                        continue;
                    const std::size_t cost = step_cost(from, current, index);
                    if (cost < best) {
                        best = cost;
                        chosen = index;
                    }
                }
            }
        };
        // The cursor's row and the two below it, then the rest from the top:
        // those cannot be reached for less than three bytes.
        const std::uint32_t near_rows = relative ? std::uint32_t{7} << (at.row - 1) & rows_left : 0;
        look_at(near_rows);
        if (best > 3)
            look_at(rows_left & ~near_rows);
        taken[chosen] = 1;
        const auto chosen_row = static_cast<std::size_t>(runs[chosen].row - 1);
        if (--frame.row_left[chosen_row] == 0)
            rows_left &= ~(std::uint32_t{1} << chosen_row);
        frame.order.push_back(chosen);
        total += best;
        from = chosen + 1;
        current = ink_after(current, runs[chosen]);
    }
    return total + settle_cost(cursor_at(from));
}

// Where the nearest run next goes wrong, it is mostly by one run taken too
// early or too late: in a small frame each run is tried in every other
// place, and kept where it costs least. Only the steps around the places
// that change are counted again: past them the order, and once the inks
// agree again the cost, are those of the order as it stands.
constexpr std::size_t short_step = 5;

std::size_t move_runs_about(std::size_t cost)
{
    const std::size_t count = frame.order.size();
    std::array<std::uint8_t, small_frame> order{};
    std::array<std::size_t, small_frame> settle{};  // by run: what stopping after it costs
    std::array<ink, small_frame> own_ink{};         // by run: its ink, if it has one
    std::array<bool, small_frame> inked{};
    for (std::size_t run = 0; run < count; ++run) {
        order[run] = static_cast<std::uint8_t>(frame.order[run]);
        settle[run] = settle_cost(frame.ends[run]);
        own_ink[run] = frame.runs[run].colour;
        inked[run] = frame.runs[run].inked;
    }
    const auto step = [&](std::size_t from, ink current, std::size_t to) {
        std::uint8_t& known =
            frame.steps[(from * small_frame + to) * ink_count + static_cast<std::size_t>(current)];
        if (known == not_counted)
            known = static_cast<std::uint8_t>(count_step(from, current, to));
        return std::size_t{known};
    };
    // Before each step of `order`: the cost so far and the ink in force.
    std::array<std::size_t, small_frame + 1> cost_before{};
    std::array<ink, small_frame + 1> ink_before{};
    ink_before[0] = frame.start_ink;
    const auto count_from = [&](std::size_t first) {
        for (std::size_t at = first; at < count; ++at) {
            const std::size_t from = at == 0 ? 0 : order[at - 1] + std::size_t{1};
            cost_before[at + 1] = cost_before[at] + step(from, ink_before[at], order[at]);
            ink_before[at + 1] = inked[order[at]] ? own_ink[order[at]] : ink_before[at];
        }
    };
    count_from(0);
    // An order whose every step is a short relative move is as good as the
    // best or close to it: mending it would cost more than it saves.
    if (std::all_of(cost_before.begin() + 1, cost_before.begin() + static_cast<std::ptrdiff_t>(count) + 1,
                    [&, at = std::size_t{0}](std::size_t after) mutable {
                        return after - cost_before[at++] <= short_step;
                    }))
        return cost;

    // Moving a run one place later and moving the next one place earlier
    // give the same order: the second is not tried while nothing has moved.
    std::size_t moves = 0;
    std::array<std::size_t, small_frame> swapped_after{};
    swapped_after.fill(std::numeric_limits<std::size_t>::max());
    for (std::size_t from = 0; from < count; ++from)
        for (std::size_t to = 0; to < count; ++to) {
            if (to == from)
                continue;
            if (to + 1 == from && swapped_after[to] == moves)
                continue;
            if (from + 1 == to)
                swapped_after[from] = moves;
            const std::size_t first = std::min(from, to);
            const std::size_t last = std::max(from, to);
            // The order once the run at `from` has moved to `to`.
            std::array<std::uint8_t, small_frame> tried = order;
            if (from < to)
                for (std::size_t at = from; at < to; ++at)
                    tried[at] = order[at + 1];
            else
                for (std::size_t at = from; at > to; --at)
                    tried[at] = order[at - 1];
            tried[to] = order[from];
            std::size_t sum = cost_before[first];
            ink current = ink_before[first];
            std::size_t previous = first == 0 ? 0 : order[first - 1] + std::size_t{1};
            std::size_t at = first;
            for (; at < count && sum < cost; ++at) {
                if (at > last + 1 && current == ink_before[at]) {
                    sum += cost_before[count] - cost_before[at];
                    at = count;
                    break;
                }
                const std::size_t run = tried[at];
                sum += step(previous, current, run);
                if (inked[run])
                    current = own_ink[run];
                previous = run + 1;
            }
            if (at < count || sum >= cost)
                continue;
            sum += settle[tried[count - 1]];
            if (sum >= cost)
                continue;
            cost = sum;
            ++moves;
            order = tried;
            count_from(first);
        }
    std::copy(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), frame.order.begin());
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
        if (sent.size == 1)
            out += sent.bytes[0];
        else
            out += sent.text();
    }
    at = cursor_after(run);
}

// Two overlapping words cover a cell.
bool same_bytes(const cell& a, const cell& b)
{
    static_assert(sizeof(cell) > sizeof(std::uint64_t) && sizeof(cell) <= 2 * sizeof(std::uint64_t));
    constexpr std::size_t second = sizeof(cell) - sizeof(std::uint64_t);
    std::uint64_t a_words[2];
    std::uint64_t b_words[2];
    std::memcpy(&a_words[0], &a, sizeof(std::uint64_t));
    std::memcpy(&a_words[1], reinterpret_cast<const char*>(&a) + second, sizeof(std::uint64_t));
    std::memcpy(&b_words[0], &b, sizeof(std::uint64_t));
    std::memcpy(&b_words[1], reinterpret_cast<const char*>(&b) + second, sizeof(std::uint64_t));
    return a_words[0] == b_words[0] && a_words[1] == b_words[1];
}

}  // namespace

void find_changed_runs(const picture& shown, const picture& wanted, terminal_style style,
                       std::vector<changed_run>& found)
{
    found.clear();
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        if (!wanted.dirty[static_cast<std::size_t>(row - 1)])
            continue;
        const column_span written = picture_changed_columns(wanted, row);
        const std::size_t first_run = found.size();
        for (int column = written.first; column < written.end;) {
            const cell& next = picture_at(wanted, column, row);
            const cell& before = picture_at(shown, column, row);
            // Most cells written were drawn over with what they showed. The
            // right half of a wide character goes with its left half.
            if (same_bytes(before, next) || next.width == 0 || looks_same(before, next, style)) {
                ++column;
                continue;
            }
            const bool inked = needs_ink(next, style);
            const bool extends = found.size() > first_run && found.back().end == column &&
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
    return move_bytes(from, column, row, current, wanted, style);
}

void append_cheapest_move(std::string& out, const cursor& from, int column, int row, ink current,
                          const picture& wanted, terminal_style style)
{
    append_move(out, plan_move(from, column, row, current, wanted, style), from, column, row, wanted);
}

std::size_t ink_cost(ink current, const changed_run& run)
{
    return run.inked
               ? switch_costs.bytes[static_cast<std::size_t>(current)][static_cast<std::size_t>(run.colour)]
               : 0;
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
    std::vector<changed_run>& runs = frame.runs;
    find_changed_runs(shown, wanted, style, runs);
    cursor at{shown.column, shown.row, shown.wrap_pending};
    ink current = shown.colour;

    // The nearest run next is cheap and close to the best order, but not
    // always as good as taking the rows in turn.
    bool row_major = true;
    if (runs.size() > 1 && runs.size() <= greedy_frame) {
        frame.wanted = &wanted;
        frame.style = style;
        frame.start = at;
        frame.start_ink = current;
        frame.ends.resize(runs.size());
        std::size_t next = 0;
        for (int row = 1; row <= SCREEN_ROWS; ++row) {
            frame.row_start[static_cast<std::size_t>(row - 1)] = next;
            for (; next < runs.size() && runs[next].row == row; ++next)
                frame.ends[next] = cursor_after(runs[next]);
        }
        frame.row_start[SCREEN_ROWS] = next;
        frame.small = runs.size() <= small_frame;
        if (frame.small)
            frame.steps.fill(not_counted);
        std::size_t cost = nearest_next_order();
        if (frame.small)
            cost = move_runs_about(cost);
        row_major = cost >= row_major_cost();
    }
    for (std::size_t step = 0; step < runs.size(); ++step) {
        const changed_run& run = runs[row_major ? step : frame.order[step]];
        send_run(at, current, run, wanted, style, out);
    }

    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const auto row_index = static_cast<std::size_t>(row - 1);
        if (!wanted.dirty[row_index])
            continue;
        const column_span written = picture_changed_columns(wanted, row);
        const auto first = static_cast<std::ptrdiff_t>(row_index * SCREEN_COLUMNS) + (written.first - 1);
        std::copy(wanted.cells.begin() + first, wanted.cells.begin() + first + (written.end - written.first),
                  shown.cells.begin() + first);
        picture_mark_row_sent(wanted, row);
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
