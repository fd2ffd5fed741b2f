#pragma once

#include "console/picture.h"
#include "console/screen_diff.h"

#include <cstddef>

// A yardstick for the changed-cells drawing, not a bound: each run of
// changed cells on a row costs the cheapest cursor move to it from where the
// previous run ended, plus the run's bytes, plus the shortest ink switch
// wherever the ink changes. Re-sending the unchanged cells of a short gap
// instead of moving costs less, so the renderer comes in below it.
std::size_t changed_runs_bytes(const picture& shown, const picture& wanted, terminal_style style);
