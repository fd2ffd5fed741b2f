#include "game/run_game.h"
#include "game_fixture.h"
#include "scores/high_scores.h"
#include "screens/game_over.h"
#include "screens/title_menu.h"

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const prompt1 = "\r\nCongrats player 1, enter your name for the high score list: ";
const char* const prompt2 = "\r\nCongrats player 2, enter your name for the high score list: ";

class game_over_test : public game_test {
protected:
    // The game ends from the play screen, as it does in a real run.
    static void end_game(std::int32_t score1, std::int32_t score2)
    {
        console_clear();
        player1.score = score1;
        player2.score = score2;
        game_over(score1 + score2);
        console_sleep(std::chrono::milliseconds{0});  // sends what is still held
    }

    // The rows the game has drawn, with the blank ones at the bottom left out.
    std::vector<std::string> shown_lines()
    {
        std::vector<std::string> lines;
        for (int line = 1; line <= SCREEN_ROWS; ++line)
            lines.push_back(trimmed(row(line)));
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }
};

// A table, the two scores, what is typed, and the table afterwards.
struct entry_case {
    const char* name;
    score_table before;
    std::int32_t score1, score2;
    std::string typed;
    score_table after;
    bool asks1, asks2;
};

const score_table start = {{"A", "B", "C"}, {500, 300, 100}};

const entry_case entry_cases[] = {
    {"third_place", start, 300, 0, "Dee\n", {{"A", "B", "Dee"}, {500, 300, 300}}, true, false},
    {"first_place", start, 600, 0, "Dee\n", {{"Dee", "A", "B"}, {600, 500, 300}}, true, false},
    {"second_place", start, 400, 0, "Dee\n", {{"A", "Dee", "B"}, {500, 400, 300}}, true, false},
    {"tie_with_the_best_goes_below_it",
     start,
     500,
     0,
     "Dee\n",
     {{"A", "Dee", "B"}, {500, 500, 300}},
     true,
     false},
    {"tie_with_the_last_asks_nothing", start, 100, 0, "", start, false, false},
    {"both_players", start, 700, 650, "Ann\nLee\n", {{"Ann", "Lee", "A"}, {700, 650, 500}}, true, true},
    {"two_words_fill_both_names",
     start,
     700,
     650,
     "Ann Lee\n",
     {{"Ann", "Lee", "A"}, {700, 650, 500}},
     true,
     true},
    {"player_2_alone", start, 50, 350, "Lee\n", {{"A", "Lee", "B"}, {500, 350, 300}}, false, true},
    {"player_2_meets_player_1s_entry",
     start,
     200,
     200,
     "Ann\nLee\n",
     {{"A", "B", "Ann"}, {500, 300, 200}},
     true,
     false},
    {"zero_does_not_beat_an_empty_table",
     {{"", "", ""}, {0, 0, 0}},
     0,
     0,
     "",
     {{"", "", ""}, {0, 0, 0}},
     false,
     false},
    {"negative_score",
     {{"", "", ""}, {-100, -200, -300}},
     -14,
     -500,
     "Neg\n",
     {{"Neg", "", ""}, {-14, -100, -200}},
     true,
     false},
    // Player 2 is asked in a one-player game too: a score of 0 beats a
    // negative entry, and with nothing more typed the name is empty.
    {"zero_of_player_2_beats_a_negative_table",
     {{"", "", ""}, {-100, -200, -300}},
     -14,
     0,
     "Neg\n",
     {{"", "Neg", ""}, {0, -14, -100}},
     true,
     true},
    {"long_name_is_cut",
     start,
     600,
     0,
     std::string(50, 'n') + "\n",
     {{std::string(32, 'n'), "A", "B"}, {600, 500, 300}},
     true,
     false},
};

class score_entry_test : public game_over_test, public testing::WithParamInterface<entry_case> {};

TEST_P(score_entry_test, enters_names_saves_and_lists_the_table)
{
    const entry_case& game = GetParam();
    start_from_table(game.before);
    memory_device_type(game.typed);
    end_game(game.score1, game.score2);
    expect_table(game.after);

    const std::string& sent = memory_device_output();
    EXPECT_EQ(sent.find(prompt1) != std::string::npos, game.asks1);
    EXPECT_EQ(sent.find(prompt2) != std::string::npos, game.asks2);

    std::string listing = "\r\n";
    for (int entry = 0; entry < 3; ++entry)
        listing += game.after.names[entry] + "    " + std::to_string(game.after.scores[entry]) + "\r\n";
    EXPECT_EQ(sent.substr(sent.size() - listing.size()), listing);

    load_high_scores();
    expect_table(game.after);
}

INSTANTIATE_TEST_SUITE_P(scores, score_entry_test, testing::ValuesIn(entry_cases),
                         [](const testing::TestParamInfo<entry_case>& param) { return param.param.name; });

TEST_F(game_over_test, final_score_stands_on_row_23_and_prompts_below_it)
{
    set_table(start);
    memory_device_type("Ann\n");
    memory_device_type("Lee\n");
    end_game(700, 650);
    const std::string& sent = memory_device_output();
    const std::string screen = "\x1b[23;1HYou've died, your final score was: 1350\r\n"
                               "\x1b[24;1H" +
                               std::string(prompt1);
    EXPECT_NE(sent.find("\x1b[2J" + screen), std::string::npos);
    EXPECT_NE(sent.find("\x1b[25;1H" + std::string(prompt2)), std::string::npos);
    EXPECT_LT(sent.find(prompt1), sent.find(prompt2));
}

TEST_F(game_over_test, screen_without_new_entries_shows_score_then_table)
{
    set_table(start);
    end_game(-14, 0);
    const std::vector<std::string> expected = {"You've died, your final score was: -14", "", "A    500",
                                               "B    300", "C    100"};
    const std::vector<std::string> lines = shown_lines();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()),
        expected);
}

TEST_F(game_over_test, table_that_could_not_be_saved_is_still_listed_and_says_so)
{
    fs::create_directory("highscor.sco");
    memory_device_type("Cat\n");
    end_game(40, 0);
    const std::vector<std::string> expected = {"", "Cat    40", "    0", "    0",
                                               "(The high scores could not be saved in highscor.sco.)"};
    const std::vector<std::string> lines = shown_lines();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()),
        expected);
}

TEST_F(game_over_test, end_of_input_at_the_prompts_enters_empty_names_and_still_saves)
{
    start_from_table(start);
    end_game(700, 650);
    expect_table({{"", "", "A"}, {700, 650, 500}});
    EXPECT_EQ(file_bytes("highscor.sco"), "-\r\n700\r\n-\r\n650\r\nA\r\n500\r\n");
    EXPECT_NE(memory_device_output().find("\r\n    700\r\n    650\r\nA    500\r\n"), std::string::npos);
}

TEST_F(game_over_test, words_left_after_the_custom_values_are_the_first_name)
{
    memory_device_type("1");
    memory_device_type("6");
    memory_device_type("10 450 8 3 Ann Lee\n");
    title_menu();
    EXPECT_EQ(settings.baddies_per_level, 3);
    end_game(700, 650);
    expect_table({{"Ann", "Lee", ""}, {700, 650, 0}});
}

TEST_F(game_over_test, whole_run_keeps_the_new_name_in_the_file)
{
    std::ofstream("highscor.sco", std::ios::binary) << "A\r\n-100\r\nB\r\n-200\r\nC\r\n-300\r\n";
    memory_device_type("1");
    memory_device_type("3");
    memory_device_type("q");
    // Against negative entries player 2's 0 qualifies too, so it takes the
    // second word.
    memory_device_type("Zed Two\n");
    memory_device_type("x ");
    EXPECT_EQ(run_game(), 0);
    EXPECT_EQ(file_bytes("highscor.sco"), "Zed\r\n0\r\nTwo\r\n0\r\nA\r\n-100\r\n");
    const std::string& sent = memory_device_output();
    EXPECT_TRUE(sent.ends_with("\r\nZed    0\r\nTwo    0\r\nA    -100\r\nPress space to quit...")) << sent;
}

}  // namespace
