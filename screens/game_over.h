#pragma once

#include <cstdint>

// The final score, names for new high scores, and the table.
void game_over(std::int32_t final_score);
