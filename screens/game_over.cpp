#include "screens/game_over.h"

#include "console/console.h"
#include "game/game.h"
#include "scores/high_scores.h"

#include <iostream>
#include <string>

namespace {

// One word; once the keyboard has gone every name is empty.
std::string read_name()
{
    std::string word;
    if (!(std::cin >> word))
        return {};
    return high_score_name(word);
}

// A score takes the first place it beats, pushing the places below down by
// one; the last entry falls off the table.
void enter_score(std::int32_t score, int prompt_row, const char* prompt)
{
    int place = 0;
    while (place < 3 && score <= settings.high_scores[place])
        ++place;
    if (place == 3)
        return;
    for (int entry = 2; entry > place; --entry) {
        settings.high_names[entry] = settings.high_names[entry - 1];
        settings.high_scores[entry] = settings.high_scores[entry - 1];
    }
    console_goto(1, prompt_row);
    std::cout << prompt;
    settings.high_names[place] = read_name();
    settings.high_scores[place] = score;
}

}  // namespace

void game_over(std::int32_t final_score)
{
    console_clear();
    console_goto(1, 23);
    std::cout << "You've died, your final score was: " << final_score << std::endl;
    enter_score(player1.score, 24, "\nCongrats player 1, enter your name for the high score list: ");
    enter_score(player2.score, 25, "\nCongrats player 2, enter your name for the high score list: ");
    const bool saved = save_high_scores();

    std::cout << std::endl;
    for (int entry = 0; entry < 3; ++entry)
        std::cout << settings.high_names[entry] << "    " << settings.high_scores[entry] << std::endl;
    if (!saved)
        std::cout << "(The high scores could not be saved in highscor.sco.)" << std::endl;
}
