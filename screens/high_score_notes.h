#pragma once

#include <string>

// The lines under a listing of the high scores that tell the player what
// became of the file.

// That the file could not be read, with its path and why, or that it was
// damaged, and where its bytes were kept; empty when the file was whole or
// there was none.
std::string high_score_damage_note();

// That the table could not be saved, with the file's path and why.
std::string high_score_unsaved_note();
