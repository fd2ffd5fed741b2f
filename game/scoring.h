#pragma once

#include <cstdint>

// What a hit earns and what an enemy reaching the bottom costs.
std::int32_t hit_reward();
std::int32_t bottom_penalty();

// Scores stop at the ends of 32 bits instead of wrapping round.
void add_to_score(std::int32_t& score, std::int64_t amount);

// Both players' scores together, the final score when a ship is destroyed;
// it too stops at the ends of 32 bits.
std::int32_t combined_score();
