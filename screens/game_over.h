#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The final score, names for new high scores, and the table.
void game_over(std::int32_t final_score);

// What the player should still see once the game has ended, as the last
// game_over wrote it: the final score, a blank line, the table as saved, and
// a line each when the file was damaged or could not be saved.
std::vector<std::string> game_over_lines();
