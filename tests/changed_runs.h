#pragma once

#include "console/picture.h"
#include "console/screen_diff.h"

#include <cstddef>
#include <optional>

// Measures of what a frame should cost, with the renderer's own moves and
// inks: the runs of changed cells, the cursor and the ink in force as state,
// starting from where `shown` leaves them.

// A yardstick, not a bound: the changed cells row by row, each run of them
// after the cheapest move from where the previous run ended, with the
// shortest ink switch wherever the ink changes. The renderer takes this
// order when it finds none cheaper, so it never costs more.
std::size_t changed_runs_bytes(const picture& shown, const picture& wanted, terminal_style style);

// The least any order of the runs costs, tried one by one; nothing for a
// frame of more than `most_runs` runs.
std::optional<std::size_t> exact_frame_bytes(const picture& shown, const picture& wanted,
                                             terminal_style style, std::size_t most_runs = 8);

// No order costs less: each run's bytes, and the cheapest way into it from
// the start or from the end of any other run, whatever the ink.
std::size_t frame_lower_bound(const picture& shown, const picture& wanted, terminal_style style);
