#include "game/random.h"

namespace {

// PCG32 (XSH RR): a 64-bit linear congruential state whose output is a
// permuted, rotated slice of its high bits, so even the lowest bits of a draw
// are well mixed. An LCG's own low bits cycle quickly: taken as r mod 8 they
// repeated every 16 draws.
constexpr std::uint64_t multiplier = 6364136223846793005u;
constexpr std::uint64_t increment = 1442695040888963407u;  // any odd number; one stream for every run
constexpr std::uint32_t initial_seed = 1;

std::uint64_t state = 0;

std::uint32_t step()
{
    const std::uint64_t old = state;
    state = old * multiplier + increment;
    const auto shifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rotation = static_cast<std::uint32_t>(old >> 59u);
    return shifted >> rotation | shifted << ((32u - rotation) & 31u);
}

}  // namespace

std::int32_t next_random() { return static_cast<std::int32_t>(step() >> 1); }

// As PCG seeds: a step from zero, the seed added, one more step.
void seed_random(std::uint32_t seed)
{
    state = 0;
    step();
    state += seed;
    step();
}

void restart_random() { seed_random(initial_seed); }
