#include "screens/title_menu.h"

#include "console/console.h"
#include "game/game.h"
#include "manual.h"
#include "screens/high_score_notes.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>

namespace {

void write_title()
{
    std::cout << "\tWELCOME TO GLYPHSTORM: VERSION " << GLYPHSTORM_VERSION << std::endl;
    std::cout << "\tProgrammed by the Glyphstorm developers" << std::endl;
    std::cout << "\t  How to play: " << manual_command() << std::endl << std::endl;
    std::cout << "Player 1 Controls: Left/Right - Move ship, Up - Fire, Down - Stop Moving" << std::endl;
    std::cout << "Player 2 Controls: A/D - Move ship, W - Fire, S - Stop Moving" << std::endl << std::endl;
    std::cout << "Enter # of Players (1/2): " << std::endl;
}

void write_difficulties()
{
    std::cout << "Select a difficulty: " << std::endl;
    std::cout << "1. Pathetic" << std::endl;
    std::cout << "2. Wimp" << std::endl;
    std::cout << "3. Normal" << std::endl;
    std::cout << "4. Hard" << std::endl;
    std::cout << "5. OH S***!!!" << std::endl;
    std::cout << "6. Customize" << std::endl;
    std::cout << "7. High Scores" << std::endl;
    std::cout << "Enter your choice: ";
}

void apply_preset(std::int32_t max_lasers, std::int32_t speed, std::int32_t baddie_count,
                  std::int32_t baddies_per_level)
{
    settings.max_lasers = max_lasers;
    settings.speed = speed;
    settings.baddie_count = baddie_count;
    settings.baddies_per_level = baddies_per_level;
}

// True when the next word is already on a line that was typed ahead and
// echoed, so the cursor still stands after the prompt. Only blanks already
// read are skipped: nothing here waits for the keyboard.
bool answer_typed_ahead()
{
    std::streambuf& typed = *std::cin.rdbuf();
    while (typed.in_avail() > 0 && std::isspace(typed.sgetc()) != 0)
        typed.sbumpc();
    return typed.in_avail() > 0;
}

// A Customize question. The prompt names the range that makes a good game;
// the game takes more, up to `high`, which keeps the settings inside the
// tables and the tick pause above zero.
struct number_question {
    const char* prompt;
    std::int32_t low;
    std::int32_t advised;  // the top of the prompt's range
    std::int32_t high;
};

// The refusal repeats the prompt's range, so it never contradicts it, and
// then tells how far beyond it the game goes.
void refuse(const number_question& question)
{
    std::cout << "Please enter a whole number from " << question.low << " to " << question.advised;
    if (question.high != question.advised)
        std::cout << " (the game takes up to " << question.high << ')';
    std::cout << '.' << std::endl;
}

// Asks until a whole number from `low` to `high` is typed. A bad answer
// costs the rest of its line, so std::cin never stays failed.
std::int32_t read_number(const number_question& question)
{
    for (;;) {
        std::cout << question.prompt;
        const bool on_prompt_line = answer_typed_ahead();
        std::string word;
        if (!(std::cin >> word))
            console_input_ended();
        std::int32_t value = 0;
        const char* end = word.data() + word.size();
        const auto [stop, error] = std::from_chars(word.data(), end, value);
        if (error == std::errc{} && stop == end && value >= question.low && value <= question.high)
            return value;
        if (!std::cin.eof())
            std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        std::cin.clear();
        if (on_prompt_line)
            std::cout << std::endl;
        refuse(question);
    }
}

void customize()
{
    settings.max_lasers = read_number({"Max lasers you can fire (1-10): ", 1, 10, LASER_SLOTS});
    settings.speed = read_number({"Speed (1-499): ", 1, 499, 499});
    settings.baddie_count = read_number({"Starting # of Baddies (1-30): ", 1, 30, BADDIE_SLOTS});
    settings.baddies_per_level =
        read_number({"Baddies to add at each level: ", 0, BADDIE_SLOTS, BADDIE_SLOTS});
}

void list_high_scores()
{
    std::cout << "\nHigh Scores:\n";
    for (int entry = 0; entry < 3; ++entry)
        std::cout << settings.high_names[entry] << "    " << settings.high_scores[entry] << std::endl;
    if (const std::string note = high_score_damage_note(); !note.empty())
        std::cout << note << std::endl;
    std::cout << "Enter your choice: ";
}

}  // namespace

void title_menu()
{
    write_title();
    settings.two_players = console_read_key() == '2';
    write_difficulties();

    last_key = 0;
    while (last_key < '1' || last_key > '6') {
        last_key = static_cast<signed char>(console_read_key());
        switch (last_key) {
        case '1':
            apply_preset(6, 350, 3, 1);
            break;
        case '2':
            apply_preset(5, 400, 3, 2);
            break;
        case '3':
            apply_preset(4, 430, 4, 2);
            break;
        case '4':
            apply_preset(3, 450, 5, 3);
            break;
        case '5':
            apply_preset(2, 470, 5, 4);
            break;
        case '6':
            customize();
            break;
        case '7':
            list_high_scores();
            break;
        default:
            std::cout << "\nNot a valid option, choose again: ";
            break;
        }
    }
}
