#include "screens/game_over.h"

#include "console/console.h"
#include "game/game.h"
#include "scores/high_scores.h"
#include "scores/table.h"
#include "screens/high_score_notes.h"

#include <iostream>
#include <string>

namespace {

std::int32_t shown_score = 0;
bool save_failed = false;

// One word; once the keyboard has gone every name is empty.
std::string read_name()
{
    std::string word;
    if (!(std::cin >> word))
        return {};
    return high_score_name(word);
}

// A score that beats an entry of the table this game holds asks for a name.
void enter_score(std::int32_t score, int prompt_row, const char* prompt)
{
    if (high_score_place(score) == 3)
        return;
    console_goto(1, prompt_row);
    std::cout << prompt;
    enter_high_score(read_name(), score);
}

}  // namespace

std::vector<std::string> game_over_lines()
{
    std::vector<std::string> lines = {"You've died, your final score was: " + std::to_string(shown_score),
                                      ""};
    for (int entry = 0; entry < 3; ++entry)
        lines.push_back(settings.high_names[entry] + "    " + std::to_string(settings.high_scores[entry]));
    if (const std::string note = high_score_damage_note(); !note.empty())
        lines.push_back(note);
    if (save_failed)
        lines.push_back(high_score_unsaved_note());
    return lines;
}

void game_over(std::int32_t final_score)
{
    shown_score = final_score;
    save_failed = false;
    console_clear();
    console_goto(1, 23);
    std::cout << game_over_lines().front() << std::endl;
    enter_score(player1.score, 24, "\nCongrats player 1, enter your name for the high score list: ");
    enter_score(player2.score, 25, "\nCongrats player 2, enter your name for the high score list: ");
    save_failed = !save_high_scores();

    // The score line stands at the top already.
    const std::vector<std::string> lines = game_over_lines();
    for (std::size_t line = 1; line < lines.size(); ++line)
        std::cout << lines[line] << std::endl;

    // The shell's screen keeps them once the game has left its own.
    std::string kept;
    for (const std::string& line : lines)
        kept += line + '\n';
    console_farewell(kept);
}
