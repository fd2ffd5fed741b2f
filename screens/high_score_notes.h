#pragma once

#include <string>

// The lines under a listing of the high scores that tell the player what
// became of the file.

// That the file was damaged, and where its bytes were kept; empty when the
// file was whole.
std::string high_score_damage_note();

// That the table could not be saved.
std::string high_score_unsaved_note();
