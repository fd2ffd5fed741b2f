#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"
#include "e2e/wine_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

// The game built for Windows, played under Wine in a pseudo-terminal: Wine
// puts its console on the terminal, and turns the keys typed there into
// the console's key events.

namespace {

using namespace std::chrono_literals;

// The shot rises in the ship's middle column.
bool shot_above(const terminal_session& s, int column)
{
    for (int row = 1; row < 25; ++row)
        if (s.cell(column, row) == "|")
            return true;
    return false;
}

TEST(windows_game, plays_under_wine_from_the_title_to_a_saved_record)
{
    scratch_directory folder;
    // Scores no game can miss, so that the game ends with a record.
    folder.write_file("highscor.sco", "Bo\r\n-2000000000\r\nCy\r\n-2000000001\r\nDi\r\n-2000000002\r\n");
    terminal_session s({.program = WINE_RUNNER,
                        .arguments = {GLYPHSTORM_BINARY},
                        .directory = folder.path(),
                        .environment = {{"DISPLAY", std::nullopt}}});

    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ", wine_patience)) << s.screen_text();
    EXPECT_TRUE(s.screen_contains("WELCOME TO GLYPHSTORM: VERSION 1.11")) << s.screen_text();
    ASSERT_TRUE(wine_reads_keys(s)) << describe_modes(s.slave_termios());
    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Enter your choice: ", wine_step)) << s.screen_text();
    s.type("3");
    ASSERT_TRUE(s.wait_until([&] { return separator_on_every_row(s) && ship_column(s) != 0; }, wine_step))
        << s.screen_text();

    EXPECT_EQ(text_at(s, 62, 2, 7), "Health:");
    EXPECT_TRUE(s.cell_coloured(separator_column, 1)) << "the separator is blue";
    for (const int row : {2, 3, 4})
        EXPECT_NE(std::string_view("-0123456789").find(s.cell(74, row)), std::string_view::npos)
            << "row " << row << '\n'
            << s.screen_text();
    EXPECT_TRUE(s.wait_until([&] { return enemies_on_field(s) > 0; }, wine_step)) << s.screen_text();

    const int start = ship_column(s);
    s.type(key_right);
    EXPECT_TRUE(s.wait_until([&] { return ship_column(s) > start; }, wine_step)) << s.screen_text();
    s.type(key_left);
    int turned = 0;
    EXPECT_TRUE(s.wait_until(
        [&] {
            const int now = ship_column(s);
            const bool left = turned != 0 && now < turned;
            turned = std::max(turned, now);
            return left;
        },
        wine_step))
        << s.screen_text();
    s.type(key_down);
    s.type(key_up);
    EXPECT_TRUE(
        s.wait_until([&] { return ship_column(s) != 0 && shot_above(s, ship_column(s) + 1); }, wine_step))
        << s.screen_text();

    s.type("p");
    ASSERT_TRUE(s.wait_until([&] { return shows_pause_mark(s); }, wine_step)) << s.screen_text();
    s.type("x");
    EXPECT_TRUE(s.wait_until([&] { return !shows_pause_mark(s); }, wine_step)) << s.screen_text();

    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Congrats player 1, enter your name for the high score list: ", wine_step))
        << s.screen_text();
    s.type("Ann\r");
    // Player 2, who never played, scores 0 and may take a place too.
    const std::string_view player2_prompt = "Congrats player 2, enter your name for the high score list: ";
    ASSERT_TRUE(s.wait_until(
        [&] { return s.screen_contains("Press space to quit...") || s.screen_contains(player2_prompt); },
        wine_step))
        << s.screen_text();
    if (!s.screen_contains("Press space to quit...")) {
        s.type("Bea\r");
        ASSERT_TRUE(s.wait_for_text("Press space to quit...", wine_step)) << s.screen_text();
    }
    s.type(" ");
    EXPECT_EQ(s.wait_exit(wine_patience), exited_with(0));
    const std::string table = folder.read_file("highscor.sco");
    EXPECT_TRUE(std::regex_match(table, std::regex("([A-Za-z]+\r\n-?[0-9]+\r\n){3}"))) << table;
    EXPECT_NE(table.find("Ann\r\n"), std::string::npos) << table;
}

// The screen's text with its rows run together, as a line longer than a
// row runs on.
std::string unwrapped(const terminal_session& s)
{
    std::string text = s.screen_text();
    std::erase(text, '\n');
    return text;
}

// The folder as the game under Wine names it.
std::string windows_path(const std::string& folder)
{
    std::string path = "Z:" + folder;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// What stands in the way of a save is named, with the table's full path and
// the system's words for the failure: here Wine's FormatMessageW words for
// ERROR_FILE_EXISTS. A folder in the table's place is told even by a game
// that records nothing.
TEST(windows_game, a_save_that_fails_or_a_table_that_is_a_folder_says_where_and_why)
{
    struct failing {
        const char* name;
        const char* folder;  // made in the game's folder
        std::string note;
    };
    const failing cases[] = {
        {"a folder in the way of the new table", "highscor.sco.tmp",
         "could not be saved in <folder>\\highscor.sco: highscor.sco.tmp: File exists.)"},
        {"a folder in the table's place", "highscor.sco",
         "could not be read from <folder>\\highscor.sco: It is a folder.)"},
    };
    for (const failing& save : cases) {
        SCOPED_TRACE(save.name);
        scratch_directory folder;
        folder.write_file("highscor.sco.lock", "");
        if (std::string_view(save.folder) != "highscor.sco")
            folder.write_file("highscor.sco",
                              "Bo\r\n-2000000000\r\nCy\r\n-2000000001\r\nDi\r\n-2000000002\r\n");
        std::filesystem::create_directory(folder.path() + "/" + save.folder);
        terminal_session s({.program = WINE_RUNNER,
                            .arguments = {GLYPHSTORM_BINARY},
                            .directory = folder.path(),
                            .environment = {{"DISPLAY", std::nullopt}}});
        ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ", wine_patience)) << s.screen_text();
        ASSERT_TRUE(wine_reads_keys(s)) << describe_modes(s.slave_termios());
        s.type("1");
        ASSERT_TRUE(s.wait_for_text("Enter your choice: ", wine_step)) << s.screen_text();
        s.type("3");
        ASSERT_TRUE(s.wait_until([&] { return separator_on_every_row(s); }, wine_step)) << s.screen_text();
        s.type("q");
        // Against the table of lowest scores both players take a place; a
        // folder reads as an empty table, which a 0 does not beat.
        if (std::string_view(save.folder) != "highscor.sco") {
            ASSERT_TRUE(
                s.wait_for_text("Congrats player 1, enter your name for the high score list: ", wine_step))
                << s.screen_text();
            s.type("Ann\r");
            ASSERT_TRUE(
                s.wait_for_text("Congrats player 2, enter your name for the high score list: ", wine_step))
                << s.screen_text();
            s.type("Bea\r");
        }
        ASSERT_TRUE(s.wait_for_text("Press space to quit...", wine_step)) << s.screen_text();
        std::string note = "(The high scores " + save.note;
        note.replace(note.find("<folder>"), 8, windows_path(folder.path()));
        EXPECT_NE(unwrapped(s).find(note), std::string::npos) << note << '\n' << s.screen_text();
        s.type(" ");
        EXPECT_EQ(s.wait_exit(wine_patience), exited_with(0));
    }
}

// The size that counts is the visible window's; below 80x24 the game waits
// with a notice, and q at the notice ends it.
TEST(windows_game, a_window_too_small_at_the_start_is_named_and_q_leaves)
{
    scratch_directory folder;
    terminal_session s({.columns = 80,
                        .rows = 23,
                        .program = WINE_RUNNER,
                        .arguments = {GLYPHSTORM_BINARY},
                        .directory = folder.path(),
                        .environment = {{"DISPLAY", std::nullopt}}});
    ASSERT_TRUE(s.wait_for_text("80x24", wine_patience)) << s.screen_text();
    EXPECT_TRUE(s.screen_contains("80x23")) << s.screen_text();
    EXPECT_FALSE(s.screen_contains("WELCOME")) << s.screen_text();
    ASSERT_TRUE(wine_reads_keys(s)) << describe_modes(s.slave_termios());
    s.type("q");
    EXPECT_EQ(s.wait_exit(wine_patience), exited_with(0));
}

// Wine keeps the console's own Ctrl+C, and tells the game through its
// control handler; the game leaves at once, as any console program ended by
// Ctrl+C does, with STATUS_CONTROL_C_EXIT, whose last byte Wine hands Linux.
// NO_COLOR is set, and play shows no colour.
TEST(windows_game, ctrl_c_in_play_ends_it_at_once_with_the_status_of_a_program_ended_by_ctrl_c)
{
    scratch_directory folder;
    terminal_session s({.program = WINE_RUNNER,
                        .arguments = {GLYPHSTORM_BINARY},
                        .directory = folder.path(),
                        .environment = {{"DISPLAY", std::nullopt}, {"NO_COLOR", "1"}}});
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ", wine_patience)) << s.screen_text();
    ASSERT_TRUE(wine_reads_keys(s)) << describe_modes(s.slave_termios());
    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Enter your choice: ", wine_step)) << s.screen_text();
    s.type("3");
    ASSERT_TRUE(s.wait_until([&] { return separator_on_every_row(s); }, wine_step)) << s.screen_text();
    watch(s, 300ms);
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_FALSE(s.cell_coloured(column, row)) << column << ',' << row << '\n' << s.screen_text();
    s.type(key_ctrl_c);
    EXPECT_EQ(s.wait_exit(wine_patience), exited_with(0xC000013A & 0xFF));
    EXPECT_EQ(folder.read_file("highscor.sco"), "");
}

}  // namespace
