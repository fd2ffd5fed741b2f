/*
 * Rewards, penalties and sums are worked in 64 bits and clamped to the 32-bit range by saturate,
 * so a huge baddies_per_level or a long game stops a score at a limit instead of wrapping.
 */
#include "game/scoring.h"

#include "game/game.h"

#include <algorithm>
#include <cstdint>

namespace {

std::int32_t saturate(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// With the starting baddies_per_level of 2, a hit pays 104 and bottom_penalty is 14.
std::int32_t hit_reward() { return saturate(100 + 2 * std::int64_t{settings.baddies_per_level}); }

std::int32_t bottom_penalty() { return saturate(10 + 2 * std::int64_t{settings.baddies_per_level}); }

void add_to_score(std::int32_t& score, std::int64_t amount)
{
    // Anything beyond 2^32 saturates anyway; trimming it first keeps the sum inside 64 bits.
    constexpr std::int64_t reach = std::int64_t{1} << 32;
    score = saturate(std::int64_t{score} + std::clamp(amount, -reach, reach));
}

std::int32_t combined_score() { return saturate(std::int64_t{player1.score} + player2.score); }
