/*
 * Measures for tests of what a frame costs in bytes. A frame finds the changed runs between the
 * shown and wanted pictures and sums their own bytes. changed_runs_bytes walks the runs in the
 * order found, exact_frame_bytes tries every order, and frame_lower_bound charges each run its
 * cheapest way in. Each measure follows the cursor and the ink in force, starting where `shown`
 * leaves them.
 */
#include "changed_runs.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace {

constexpr std::array<ink, 8> every_ink = {ink::plain,     ink::ship,   ink::shot,  ink::enemy,
                                          ink::separator, ink::status, ink::ship2, ink::status2};

struct frame {
    const picture& wanted;
    terminal_style style;
    std::vector<changed_run> runs;
    std::size_t run_bytes = 0;

    frame(const picture& shown, const picture& in_wanted, terminal_style in_style)
        : wanted(in_wanted), style(in_style)
    {
        // Marking every row dirty on a copy makes runs be found in all rows, whatever dirty marks
        // `wanted` carries.
        picture all_rows = in_wanted;
        picture_mark_all_dirty(all_rows);
        find_changed_runs(shown, all_rows, style, runs);
        for (const changed_run& run : runs)
            run_bytes += run.bytes;
    }

    std::size_t step(const cursor& at, ink current, const changed_run& run) const
    {
        // Only the move and the ink switch count here; each run's own bytes are already in
        // run_bytes.
        return move_cost(at, run.first, run.row, current, wanted, style) + ink_cost(current, run);
    }
};

// A run of blanks sets no ink, so the ink in force stays.
ink ink_after(ink current, const changed_run& run) { return run.inked ? run.colour : current; }

// Depth first through every order, giving up on one as soon as it costs as
// much as the best so far.
struct search {
    const frame& made;
    std::vector<bool> taken;
    std::size_t best;

    void go(const cursor& at, ink current, std::size_t so_far, std::size_t left)
    {
        if (left == 0) {
            // Once every run is placed, the cost of settling the cursor where it ends is added.
            best = std::min(best, so_far + settle_cost(at));
            return;
        }
        for (std::size_t index = 0; index < made.runs.size(); ++index) {
            if (taken[index])
                continue;
            const changed_run& run = made.runs[index];
            const std::size_t cost = so_far + made.step(at, current, run);
            // Costs only grow along an order, so a prefix that already reaches the best can never
            // beat it.
            if (cost >= best)
                continue;
            taken[index] = true;
            go(cursor_after(run), ink_after(current, run), cost, left - 1);
            taken[index] = false;
        }
    }
};

}  // namespace

std::size_t changed_runs_bytes(const picture& shown, const picture& wanted, terminal_style style)
{
    const frame made(shown, wanted, style);
    cursor at{shown.column, shown.row, shown.wrap_pending};
    ink current = shown.colour;
    std::size_t bytes = made.run_bytes;
    for (const changed_run& run : made.runs) {
        bytes += made.step(at, current, run);
        at = cursor_after(run);
        current = ink_after(current, run);
    }
    return bytes + settle_cost(at);
}

std::optional<std::size_t> exact_frame_bytes(const picture& shown, const picture& wanted,
                                             terminal_style style, std::size_t most_runs)
{
    const frame made(shown, wanted, style);
    if (made.runs.size() > most_runs)
        return std::nullopt;
    // The best starts one above the found order's cost, so that order always completes under the
    // pruning and the result is never higher than changed_runs_bytes.
    search every_order{made, std::vector<bool>(made.runs.size()),
                       changed_runs_bytes(shown, wanted, style) + 1};
    every_order.go({shown.column, shown.row, shown.wrap_pending}, shown.colour, made.run_bytes,
                   made.runs.size());
    return every_order.best;
}

std::size_t frame_lower_bound(const picture& shown, const picture& wanted, terminal_style style)
{
    const frame made(shown, wanted, style);
    const cursor start{shown.column, shown.row, shown.wrap_pending};
    std::size_t bound = made.run_bytes;
    for (const changed_run& run : made.runs) {
        // Coming straight from the start, the shown cursor and ink are in force.
        std::size_t cheapest = made.step(start, shown.colour, run);
        for (const changed_run& before : made.runs) {
            if (&before == &run)
                continue;
            const cursor at = cursor_after(before);
            if (before.inked) {
                // An inked run leaves its own colour in force.
                cheapest = std::min(cheapest, made.step(at, before.colour, run));
                continue;
            }
            // After blanks any ink may be in force.
            for (ink current : every_ink)
                cheapest = std::min(cheapest, made.step(at, current, run));
        }
        // The cheapest way in for every run, taken apart from any order and without the settle
        // cost, can only be at or below what a real order costs.
        bound += cheapest;
    }
    return bound;
}
