#pragma once

#include "console/picture.h"
#include "console/screen_diff.h"

#include <cstddef>

// The yardstick for the changed-cells drawing: each run of changed cells
// on a row reached by its own cheapest cursor move from where the previous
// run ended, plus the run's bytes, plus the shortest ink switch wherever the
// ink changes. Re-sending unchanged cells over a short gap can beat it.
std::size_t lower_bound_bytes(const picture& shown, const picture& wanted, terminal_style style);
