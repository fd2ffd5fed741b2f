#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The title menu, the game-over screen and the high-score file, as a person
// at the terminal meets them in the real game.

namespace {

using lines = std::vector<std::string>;

constexpr std::string_view scores_file = "highscor.sco";

// The emulator's rows without the blank cells that end them.
lines screen_lines(const terminal_session& s)
{
    lines rows;
    for (int row = 1; row <= 25; ++row) {
        std::string text = s.row(row);
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

// The first row from which the screen shows `block` line for line; 0 if none.
int row_of_block(const terminal_session& s, const lines& block)
{
    const lines rows = screen_lines(s);
    for (std::size_t first = 0; first + block.size() <= rows.size(); ++first) {
        std::size_t matched = 0;
        while (matched < block.size() && rows[first + matched] == block[matched])
            ++matched;
        if (matched == block.size())
            return static_cast<int>(first) + 1;
    }
    return 0;
}

bool shows_block(const terminal_session& s, const lines& block) { return row_of_block(s, block) != 0; }

std::size_t count_of(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

constexpr std::array<std::string_view, 8> enemy_glyphs = {"Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩"};

int enemies_on_field(const terminal_session& s)
{
    int count = 0;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column < separator_column; ++column)
            for (std::string_view glyph : enemy_glyphs)
                if (s.cell(column, row) == glyph)
                    ++count;
    return count;
}

const lines difficulty_menu = {
    "Select a difficulty:", "1. Pathetic",  "2. Wimp",        "3. Normal",         "4. Hard",
    "5. OH S***!!!",        "6. Customize", "7. High Scores", "Enter your choice:"};

// The table as "7" lists it, the title still above it.
void expect_listing(terminal_session& s, const lines& table)
{
    lines block = {"Enter your choice:", "High Scores:"};
    block.insert(block.end(), table.begin(), table.end());
    block.push_back("Enter your choice:");
    s.type("7");
    EXPECT_TRUE(s.wait_until([&] { return shows_block(s, block); })) << s.screen_text();
}

TEST(front_end_in_a_terminal, title_and_difficulty_menu_line_for_line)
{
    terminal_session s;
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    const lines title = {
        "        WELCOME TO GLYPHSTORM: VERSION 1.11",
        "        Programmed by the Glyphstorm developers",
        "          How to play: see README.md",
        "",
        "Player 1 Controls: Left/Right - Move ship, Up - Fire, Down - Stop Moving",
        "Player 2 Controls: A/D - Move ship, W - Fire, S - Stop Moving",
        "",
        "Enter # of Players (1/2):",
    };
    s.settle();
    EXPECT_EQ(row_of_block(s, title), 1) << s.screen_text();
    EXPECT_FALSE(s.screen_contains("Select a difficulty")) << "asked only after the player count";

    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Enter your choice: ")) << s.screen_text();
    s.settle();
    EXPECT_EQ(row_of_block(s, title), 1) << s.screen_text();
    EXPECT_EQ(row_of_block(s, difficulty_menu), 9) << s.screen_text();
}

TEST(front_end_in_a_terminal, arrow_at_the_player_question_gives_one_player_and_one_complaint)
{
    terminal_session s;
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    s.type(key_up);
    ASSERT_TRUE(s.wait_for_text("Not a valid option, choose again: ")) << s.screen_text();
    s.settle();
    EXPECT_EQ(count_of(s.screen_text(), "Not a valid option"), 1u) << s.screen_text();
    EXPECT_EQ(count_of(s.screen_text(), "Select a difficulty:"), 1u) << s.screen_text();
    EXPECT_EQ(row_of_block(s, {"Enter your choice:", "Not a valid option, choose again:"}), 17)
        << s.screen_text();

    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    ASSERT_TRUE(s.wait_for_text("Level:")) << s.screen_text();
    EXPECT_NE(s.row(25).find("/=\\"), std::string::npos) << s.screen_text();
    EXPECT_EQ(s.row(25).find("\\^/"), std::string::npos) << "no second ship\n" << s.screen_text();
    EXPECT_FALSE(s.screen_contains("Health2:")) << s.screen_text();
}

TEST(front_end_in_a_terminal, high_scores_listed_twice_then_a_preset_starts_play)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    const lines twice = {"Enter your choice:", "High Scores:", "    0", "    0", "    0",
                         "Enter your choice:", "High Scores:", "    0", "    0", "    0",
                         "Enter your choice:"};
    s.type("7");
    s.type("7");
    EXPECT_TRUE(s.wait_until([&] { return shows_block(s, twice); })) << s.screen_text();
    s.settle();
    EXPECT_EQ(count_of(s.screen_text(), "High Scores:"), 2u) << s.screen_text();

    s.type("2");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    EXPECT_TRUE(s.wait_until([&] { return enemies_on_field(s) == 3; })) << s.screen_text();
}

TEST(front_end_in_a_terminal, quit_at_once_both_scores_enter_the_table_and_the_next_run_lists_it)
{
    scratch_directory folder;
    folder.write_file(std::string(scores_file), "Ann\r\n-100\r\nBob\r\n-200\r\nCy\r\n-300\r\n");
    {
        terminal_session s({.directory = folder.path()});
        ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
        s.type("1");
        ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
        s.type("q");

        // Player 1's 0 beats Ann's -100 and takes first place.
        ASSERT_TRUE(s.wait_for_text("Congrats player 1, enter your name for the high score list: "))
            << s.screen_text();
        EXPECT_TRUE(s.screen_contains("You've died, your final score was: 0")) << s.screen_text();
        ASSERT_TRUE(s.wait_until([&] { return s.line_mode(); }));
        s.type("Zed");
        s.type(key_enter);

        // Player 2's 0 of a one-player game does not beat Zed's 0 but beats Ann's -100.
        ASSERT_TRUE(s.wait_for_text("Congrats player 2, enter your name for the high score list: "))
            << s.screen_text();
        ASSERT_TRUE(s.wait_until([&] { return s.line_mode(); }));
        s.type("Yo");
        s.type(key_enter);

        // Each prompt begins with a line break below the row it is sent to.
        const lines game_over = {"You've died, your final score was: 0",
                                 "",
                                 "Congrats player 1, enter your name for the high score list: Zed",
                                 "",
                                 "Congrats player 2, enter your name for the high score list: Yo",
                                 "",
                                 "Zed    0",
                                 "Yo    0",
                                 "Ann    -100",
                                 "Press space to quit..."};
        ASSERT_TRUE(s.wait_until([&] { return shows_block(s, game_over); })) << s.screen_text();
        EXPECT_FALSE(s.screen_contains("Bob")) << s.screen_text();
        s.type(" ");
        EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    }
    EXPECT_EQ(folder.read_file(std::string(scores_file)), "Zed\r\n0\r\nYo\r\n0\r\nAnn\r\n-100\r\n");

    terminal_session next({.directory = folder.path()});
    ASSERT_NO_FATAL_FAILURE(choose_players(next, "1"));
    expect_listing(next, {"Zed    0", "Yo    0", "Ann    -100"});
}

TEST(front_end_in_a_terminal, damaged_score_file_lists_what_was_read_and_commands_stay_text)
{
    scratch_directory folder;
    // A clear-screen command in the second name, a word for the third score.
    const std::string damaged = "Ann\r\n100\r\nEve\x1b[2J\x1b[H\r\n50\r\nCy\r\nlots\r\n";
    folder.write_file(std::string(scores_file), damaged);
    terminal_session s({.directory = folder.path()});
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    expect_listing(s, {"Ann    100", "Eve^[[2J^[[H    50", "    0"});
    s.settle();
    EXPECT_EQ(s.row(1).substr(0, 44), "        WELCOME TO GLYPHSTORM: VERSION 1.11 ")
        << "the name must not clear the screen\n"
        << s.screen_text();
    EXPECT_EQ(row_of_block(s, difficulty_menu), 9) << s.screen_text();

    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    EXPECT_TRUE(s.wait_until([&] { return enemies_on_field(s) == 3; })) << s.screen_text();
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    EXPECT_FALSE(s.screen_contains("Congrats")) << "0 beats no entry\n" << s.screen_text();
    EXPECT_TRUE(shows_block(s, {"Ann    100", "Eve^[[2J^[[H    50", "    0",
                                "(The high scores in highscor.sco were damaged.)", "Press space to quit..."}))
        << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    // No entry was made, so the damaged file stays as it was.
    EXPECT_EQ(folder.read_file(std::string(scores_file)), damaged);
}

struct customize_case {
    const char* what;
    std::string first_line;   // typed at the first prompt
    lines complaint;          // shown for a bad answer in it, row after row
    std::string second_line;  // the answers still missing
};

void PrintTo(const customize_case& param, std::ostream* out) { *out << param.what; }

class customize_in_a_terminal : public testing::TestWithParam<customize_case> {};

TEST_P(customize_in_a_terminal, prompts_answered_and_play_has_the_enemies_asked_for)
{
    const customize_case& answers = GetParam();
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("6");
    ASSERT_NO_FATAL_FAILURE(type_line(s, answers.first_line));
    if (!answers.complaint.empty()) {
        EXPECT_TRUE(s.wait_until([&] { return shows_block(s, answers.complaint); })) << s.screen_text();
        s.settle();
        EXPECT_TRUE(shows_block(s, answers.complaint)) << "waits at the prompt again\n" << s.screen_text();
        ASSERT_NO_FATAL_FAILURE(type_line(s, answers.second_line));
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));

    std::size_t from = 0;
    for (std::string_view prompt : {"Max lasers you can fire (1-10): ", "Speed (1-499): ",
                                    "Starting # of Baddies (1-30): ", "Baddies to add at each level: "}) {
        from = s.output().find(prompt, from);
        ASSERT_NE(from, std::string::npos) << prompt << "missing or out of order";
    }
    EXPECT_TRUE(s.wait_until([&] { return enemies_on_field(s) == 8; })) << s.screen_text();
}

INSTANTIATE_TEST_SUITE_P(
    answers, customize_in_a_terminal,
    testing::Values(
        customize_case{"all_four_on_one_line", "10 450 8 3", {}, ""},
        customize_case{"a_word_asks_again",
                       "abc",
                       {"Enter your choice: Max lasers you can fire (1-10): abc",
                        "Please enter a whole number from 1 to 100.", "Max lasers you can fire (1-10):"},
                       "10 450 8 3"},
        customize_case{"a_word_typed_ahead_asks_again_on_a_line_of_its_own",
                       "10 abc",
                       {"Enter your choice: Max lasers you can fire (1-10): 10 abc",
                        "Speed (1-499):", "Please enter a whole number from 1 to 499.", "Speed (1-499):"},
                       "450 8 3"}),
    [](const testing::TestParamInfo<customize_case>& param) { return std::string(param.param.what); });

}  // namespace
