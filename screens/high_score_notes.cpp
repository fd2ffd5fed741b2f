/*
 * Builds the notes under a high-score listing from high_score_file. A reason the file could not be
 * read outranks damage, and damage names the kept copy when there is one.
 */
#include "screens/high_score_notes.h"

#include "scores/high_scores.h"

namespace {

// The path, then the reason when there is one, as the last words of a note.
std::string where_and_why(const std::string& reason)
{
    // With no path known, the bare file name stands in.
    const std::string path =
        high_score_file.path.empty() ? std::string("highscor.sco") : high_score_file.path;
    return reason.empty() ? path + ".)" : path + ": " + reason + ".)";
}

}  // namespace

std::string high_score_damage_note()
{
    if (!high_score_file.unreadable.empty())
        return "(The high scores could not be read from " + where_and_why(high_score_file.unreadable);
    if (!high_score_file.damaged)
        return {};
    // Damaged but with no copy kept, so no name is given.
    if (high_score_file.damaged_copy.empty())
        return "(The high scores in highscor.sco were damaged.)";
    return "(The high scores in highscor.sco were damaged; see " + high_score_file.damaged_copy + ".)";
}

std::string high_score_unsaved_note()
{
    return "(The high scores could not be saved in " + where_and_why(high_score_file.unsaved);
}
