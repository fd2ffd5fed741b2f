#pragma once

#include <cstdint>

// The game's own generator: the same start in every run until it is seeded,
// so the opening formation never changes.

// A fresh non-negative 31-bit number.
std::int32_t next_random();

void seed_random(std::uint32_t seed);

// Back to the fixed start of every run.
void restart_random();
