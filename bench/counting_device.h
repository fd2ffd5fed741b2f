#pragma once

#include <cstddef>

// A terminal that only counts what it is sent, so the benchmark measures the
// drawing and nothing else.

struct sent_totals {
    std::size_t bytes = 0;
    std::size_t writes = 0;
};

extern sent_totals counted;

// Whether the counted terminal claims colours.
extern bool counted_colour;
