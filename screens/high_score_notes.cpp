#include "screens/high_score_notes.h"

#include "scores/high_scores.h"

std::string high_score_damage_note()
{
    if (!high_score_file.damaged)
        return {};
    if (high_score_file.damaged_copy.empty())
        return "(The high scores in highscor.sco were damaged.)";
    return "(The high scores in highscor.sco were damaged; see " + high_score_file.damaged_copy + ".)";
}

std::string high_score_unsaved_note() { return "(The high scores could not be saved in highscor.sco.)"; }
