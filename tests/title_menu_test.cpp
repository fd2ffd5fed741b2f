/*
 * Tests for the title menu. Each test types its keys or lines into the memory terminal before
 * calling title_menu, so the menu finds them already waiting, and then checks the settings the
 * menu left and the text the terminal received or shows. Counting a text in the whole transcript
 * checks both that it was sent and how often, so a prompt repeated by mistake fails as surely as
 * one never sent.
 */
#include "game_fixture.h"
#include "manual.h"
#include "screens/title_menu.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using title_menu_test = game_test;

constexpr std::string_view invalid_text = "Not a valid option, choose again: ";

// Counts matches that may overlap, because each search starts one past the last match: "aaa" holds
// "aa" twice. An empty part is found at every position, so it counts text.size() + 1.
int occurrences(std::string_view text, std::string_view part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(title_menu_test, title_and_menu_reach_the_terminal_line_for_line)
{
    // One player, then difficulty 3; the menu returns after that second answer.
    memory_device_type("1");
    memory_device_type("3");
    title_menu();

    // The first output asks for the terminal's attributes, to learn whether it answers.
    EXPECT_NE(memory_device_output().find("\x1b[c"), std::string::npos);
    // The terminal must show exactly what was drawn, so the rows below compare the picture alone.
    for (int line = 1; line <= SCREEN_ROWS; ++line)
        EXPECT_EQ(memory_device_row(line), row(line)) << "the terminal shows what was drawn, row " << line;

    // The manual's command, as the program finds it, takes a second row when
    // it is long (the path of a checkout).
    std::vector<std::string> shown = {
        "        WELCOME TO GLYPHSTORM: VERSION 1.11",
        "        Programmed by the Glyphstorm developers",
    };
    // The line is cut into pieces of SCREEN_COLUMNS each, the last holding the rest: with 80
    // columns, a line of 95 characters gives one row of 80 and one of 15.
    const std::string how = "          How to play: " + std::string(manual_command());
    for (std::size_t at = 0; at < how.size(); at += SCREEN_COLUMNS)
        shown.push_back(how.substr(at, SCREEN_COLUMNS));
    shown.insert(shown.end(), {
                                  "",
                                  "Player 1 Controls: Left/Right - Move ship, Up - Fire, Down - Stop Moving",
                                  "Player 2 Controls: A/D - Move ship, W - Fire, S - Stop Moving",
                                  "",
                                  "Enter # of Players (1/2):",
                                  "Select a difficulty:",
                                  "1. Pathetic",
                                  "2. Wimp",
                                  "3. Normal",
                                  "4. Hard",
                                  "5. OH S***!!!",
                                  "6. Customize",
                                  "7. High Scores",
                                  "Enter your choice:",
                              });
    // Rows count from 1, and trailing blanks are trimmed, so the expected lines carry none.
    for (std::size_t line = 0; line < shown.size(); ++line)
        EXPECT_EQ(trimmed(row(static_cast<int>(line) + 1)), shown[line]) << "row " << line + 1;
}

TEST_F(title_menu_test, each_preset_sets_its_four_values)
{
    struct preset {
        char key;
        std::int32_t max_lasers, speed, baddie_count, baddies_per_level;
    };
    // Keys 1 to 5 in order, each with its max lasers, speed, baddie count and baddies added per
    // level.
    const preset presets[] = {
        {'1', 6, 350, 3, 1}, {'2', 5, 400, 3, 2}, {'3', 4, 430, 4, 2},
        {'4', 3, 450, 5, 3}, {'5', 2, 470, 5, 4},
    };
    for (const preset& expected : presets) {
        SCOPED_TRACE(expected.key);
        // Each round starts a new game, so a value left by the previous preset cannot make a wrong
        // one pass.
        new_game();
        memory_device_type("1");
        memory_device_type(std::string(1, expected.key));
        title_menu();
        EXPECT_EQ(settings.max_lasers, expected.max_lasers);
        EXPECT_EQ(settings.speed, expected.speed);
        EXPECT_EQ(settings.baddie_count, expected.baddie_count);
        EXPECT_EQ(settings.baddies_per_level, expected.baddies_per_level);
        // The menu leaves the difficulty key it took in last_key.
        EXPECT_EQ(last_key, expected.key);
    }
}

TEST_F(title_menu_test, only_two_gives_two_players)
{
    struct answer {
        std::string_view typed;
        bool two_players;
        int invalid_texts;  // an arrow's scan code is the first difficulty key
    };
    // Any answer but "2" gives one player, and "x" and "3" are taken without a refusal. The
    // arrow's first byte answers the players' question, its next byte is refused once as a
    // difficulty, and "4" then chooses Hard.
    const answer answers[] = {
        {"2", true, 0}, {"1", false, 0}, {"x", false, 0}, {"3", false, 0}, {"\x1b[A", false, 1},
    };
    for (const answer& expected : answers) {
        SCOPED_TRACE(testing::PrintToString(std::string(expected.typed)));
        // The device is reset and the console opened again, so the transcript holds this round's
        // text alone.
        memory_device_reset();
        console_open();
        new_game();
        // The setting starts at the opposite of the expected value, so only the menu's own answer
        // can make it match.
        settings.two_players = !expected.two_players;
        memory_device_type(expected.typed);
        memory_device_type("4");
        title_menu();
        EXPECT_EQ(settings.two_players, expected.two_players);
        EXPECT_EQ(occurrences(memory_device_transcript(), as_shown(std::string(invalid_text))),
                  expected.invalid_texts);
        // Speed 450 is Hard's, so in every case the "4" was still read as the difficulty.
        EXPECT_EQ(settings.speed, 450);
    }
}

TEST_F(title_menu_test, an_arrow_in_the_choice_loop_is_two_invalid_keys)
{
    memory_device_type("1");
    // The down arrow's bytes give two refusals here, each starting on a line of its own, before
    // "2" chooses Wimp: speed 400, five lasers.
    memory_device_type("\x1b[B");
    memory_device_type("2");
    title_menu();
    EXPECT_EQ(occurrences(memory_device_transcript(), as_shown("\r\nNot a valid option, choose again: ")), 2);
    EXPECT_EQ(settings.speed, 400);
    EXPECT_EQ(settings.max_lasers, 5);
}

// Each 7 lists the table as the file held it when the game began, then asks
// again; a listing is not an invalid choice.
TEST_F(title_menu_test, seven_lists_the_table_from_the_file_and_asks_again_each_time)
{
    struct listing_case {
        const char* name;
        const char* file;  // nullptr: there is none
        std::string_view listing;
    };
    // A missing file lists three rows of score 0 with no name. A "-" name lists as no name. In a
    // damaged file, the rows read before the damage are kept, the rest list as 0, and a note
    // follows.
    const listing_case cases[] = {
        {"no file", nullptr, "\r\nHigh Scores:\r\n    0\r\n    0\r\n    0\r\nEnter your choice: "},
        {"a whole table", "Ann\r\n2080\r\n-\r\n-14\r\nCy\r\n-20\r\n",
         "\r\nHigh Scores:\r\nAnn    2080\r\n    -14\r\nCy    -20\r\nEnter your choice: "},
        {"a damaged table, said under it", "Ann\r\n2080\r\nBob\r\nlots\r\n",
         "\r\nHigh Scores:\r\nAnn    2080\r\n    0\r\n    0\r\n"
         "(The high scores in highscor.sco were damaged.)\r\nEnter your choice: "},
    };
    for (const listing_case& test : cases) {
        SCOPED_TRACE(test.name);
        // Removed first, so a file written for one case is not read in the next; for "no file"
        // nothing is written.
        std::filesystem::remove("highscor.sco");
        if (test.file)
            std::ofstream("highscor.sco", std::ios::binary) << test.file;
        // The console on the last terminal sends its last request there.
        console_close();
        memory_device_reset();
        console_open();
        new_game();
        // One player, then 7 twice to list the table twice, then 5 to end the menu.
        memory_device_type("1");
        memory_device_type("7");
        memory_device_type("7");
        memory_device_type("5");
        title_menu();
        const std::string sent = memory_device_transcript();
        // Both listings are the same, and neither counts as an invalid choice.
        EXPECT_EQ(occurrences(sent, as_shown(std::string(test.listing))), 2);
        EXPECT_EQ(occurrences(sent, as_shown(std::string(invalid_text))), 0);
        // Speed 470 shows the 5 after the listings was still read as the difficulty.
        EXPECT_EQ(settings.speed, 470);
    }
}

// Lines typed after "6", the values they give, and how many answers were
// refused on the way.
struct custom_case {
    const char* name;
    std::vector<std::string> lines;
    std::int32_t max_lasers, speed, baddie_count, baddies_per_level;
    int refusals;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const custom_case& param, std::ostream* out) { *out << param.name; }

// Counts of refusals traced: in out_of_range_then_good, 101, 500, 201 and -1 are refused and the
// next value taken, four in all. In lowest_values, each of the first three answers is refused at 0
// and takes 1, while the last answer takes 0. In bad_word_costs_the_rest_of_its_line, 10 is kept,
// "abc" is refused, the "8 3" after it is dropped, and the next lines answer instead.
const custom_case custom_cases[] = {
    {"all_four_on_one_line", {"10 450 8 3\n"}, 10, 450, 8, 3, 0},
    {"one_a_line", {"10\n", "450\n", "8\n", "3\n"}, 10, 450, 8, 3, 0},
    {"a_word_then_a_number", {"ten\n", "10\n", "450\n", "8\n", "3\n"}, 10, 450, 8, 3, 1},
    {"out_of_range_then_good",
     {"101\n", "100\n", "500\n", "499\n", "201\n", "200\n", "-1\n", "0\n"},
     100,
     499,
     200,
     0,
     4},
    {"lowest_values", {"0\n", "1\n", "0\n", "1\n", "0\n", "1\n", "0\n"}, 1, 1, 1, 0, 3},
    {"beyond_32_bits", {"99999999999\n", "4\n", "300\n", "5\n", "2\n"}, 4, 300, 5, 2, 1},
    {"number_run_into_a_word", {"12abc\n", "7\n", "300\n", "5\n", "2\n"}, 7, 300, 5, 2, 1},
    {"bad_word_costs_the_rest_of_its_line", {"10 abc 8 3\n", "450\n", "8\n", "3\n"}, 10, 450, 8, 3, 1},
};

class customize_test : public game_test, public testing::WithParamInterface<custom_case> {};

TEST_P(customize_test, answers_fill_the_settings_and_bad_ones_are_asked_again)
{
    const custom_case& answer = GetParam();
    memory_device_type("1");
    memory_device_type("6");
    for (const std::string& line : answer.lines)
        memory_device_type(line);
    title_menu();
    EXPECT_EQ(settings.max_lasers, answer.max_lasers);
    EXPECT_EQ(settings.speed, answer.speed);
    EXPECT_EQ(settings.baddie_count, answer.baddie_count);
    EXPECT_EQ(settings.baddies_per_level, answer.baddies_per_level);
    // Bad answers must leave std::cin able to read again, or the prompts after them would read
    // nothing.
    EXPECT_FALSE(std::cin.fail());

    // Every refusal stands on a line of its own.
    int refusals = 0;
    for (int line = 1; line <= SCREEN_ROWS; ++line)
        if (trimmed(row(line)).starts_with("Please enter a whole number from ")) {
            // A colon on a refusal's row would mean a prompt was written onto the same row.
            EXPECT_EQ(row(line).find(':'), std::string::npos) << row(line);
            ++refusals;
        }
    EXPECT_EQ(refusals, answer.refusals);
}

// Each case is named after its name field, and those names are valid test names.
INSTANTIATE_TEST_SUITE_P(typed, customize_test, testing::ValuesIn(custom_cases),
                         [](const testing::TestParamInfo<custom_case>& param) { return param.param.name; });

TEST_F(title_menu_test, four_numbers_on_one_line_answer_every_prompt_without_waiting)
{
    memory_device_type("1");
    memory_device_type("6");
    memory_device_type("10 450 8 3\n");
    title_menu();
    // With no Enter between answers, every prompt follows the one before on the same line: the
    // first comes right after the menu's own question and the echoed line, and the rest run on to
    // row 18.
    EXPECT_EQ(trimmed(row(17)), "Enter your choice: Max lasers you can fire (1-10): 10 450 8 3");
    EXPECT_EQ(trimmed(row(18)), "Speed (1-499): Starting # of Baddies (1-30): Baddies to add at each level:");
}

// The prompts name the range that makes a good game; the game takes more,
// and the refusal says both without going against its prompt.
TEST_F(title_menu_test, each_refusal_repeats_the_range_its_prompt_names)
{
    struct refusal_case {
        std::string_view prompt;
        std::string_view bad_answer;
        std::string_view refusal;
    };
    const refusal_case cases[] = {
        {"Max lasers you can fire (1-10): ", "0",
         "Please enter a whole number from 1 to 10 (the game takes up to 100)."},
        {"Speed (1-499): ", "500", "Please enter a whole number from 1 to 499."},
        {"Starting # of Baddies (1-30): ", "201",
         "Please enter a whole number from 1 to 30 (the game takes up to 200)."},
        {"Baddies to add at each level: ", "-1", "Please enter a whole number from 0 to 200."},
    };
    memory_device_type("1");
    memory_device_type("6");
    for (const refusal_case& question : cases) {
        // Each prompt gets its bad answer, then 1, so all four are refused once and then answered.
        memory_device_type(std::string(question.bad_answer) + "\n");
        memory_device_type("1\n");
    }
    title_menu();
    const std::string sent = memory_device_transcript();
    for (const refusal_case& question : cases) {
        // The exact sequence is the prompt, the echoed bad answer, a line break, the refusal, a
        // line break, the same prompt again and the echoed 1.
        const std::string asked_again = std::string(question.prompt) + std::string(question.bad_answer) +
                                        "\r\n" + std::string(question.refusal) + "\r\n" +
                                        std::string(question.prompt) + "1";
        EXPECT_EQ(occurrences(sent, as_shown(asked_again)), 1) << question.prompt;
    }
    EXPECT_EQ(occurrences(sent, "Please enter a whole number from "), 4);
}

TEST_F(title_menu_test, end_of_input_at_a_customize_prompt_ends_the_program)
{
    memory_device_type("1");
    memory_device_type("6");
    // Only two of the four answers come before the input ends.
    memory_device_type("10 450\n");
    // The end of input at the third prompt ends the program by throwing console_exit, and the two
    // answers already read stay in the settings.
    EXPECT_THROW(title_menu(), console_exit);
    EXPECT_EQ(settings.max_lasers, 10);
    EXPECT_EQ(settings.speed, 450);
}

}  // namespace
