#pragma once

#include "console/device.h"

#include <cstddef>
#include <deque>
#include <string>

// A terminal that counts what it is sent and plays back the keys and resizes
// it is given, so the benchmark measures the console and nothing else. It
// answers each request for its attributes at once, as a terminal that keeps
// up does.

struct sent_totals {
    std::size_t bytes = 0;
    std::size_t writes = 0;
    std::string last;  // what the last write sent, while keep_last is set
};

extern sent_totals counted;

// Whether the counted terminal keeps what it was sent last; copying it costs
// time a profile of the game should not count.
extern bool counted_keeps_last;

// Whether the counted terminal claims colours.
extern bool counted_colour;

// Keys still to arrive. Each read takes the next piece of them, as large as a
// terminal hands over at once.
extern std::string counted_keys;

// Window sizes still to come, one SIGWINCH each, reported by the next waits.
extern std::deque<window_size> counted_resizes;

// The window's size now.
extern window_size counted_size;
