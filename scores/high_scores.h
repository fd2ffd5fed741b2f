#pragma once

// The three best scores, kept in "highscor.sco" in the working directory.

void load_high_scores();

// Returns false when the table could not be written; the old file is then
// left as it was.
bool save_high_scores();
