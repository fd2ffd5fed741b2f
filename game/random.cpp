#include "game/random.h"

namespace {

// A 32-bit linear congruential generator; the top 31 bits of its state are
// the draw, since the low bits of such a generator repeat quickly.
constexpr std::uint32_t initial_state = 1;
std::uint32_t state = initial_state;

}  // namespace

std::int32_t next_random()
{
    state = state * 1103515245u + 12345u;
    return static_cast<std::int32_t>(state >> 1);
}

void seed_random(std::uint32_t seed) { state = seed; }

void restart_random() { state = initial_state; }
