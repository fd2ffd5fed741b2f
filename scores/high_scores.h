#pragma once

#include <string>
#include <string_view>

// The three best scores, kept in "highscor.sco" in the working directory.

// Never fails: a missing or damaged file gives empty entries (an empty name
// and 0) from the first entry that cannot be read.
void load_high_scores();

// Returns false when the table could not be written; the old file is then
// left as it was.
bool save_high_scores();

// A name as the table keeps it: at most 32 bytes, never cut inside a UTF-8
// character.
std::string high_score_name(std::string_view word);
