/*
 * Reads the game's screen one cell at a time through a terminal_session, and drives the game
 * through prompts, stops and redraws with gtest checks that print the screen when they fail. The
 * readers look at fixed places: rows 1 to 25, the field left of separator_column, and the status
 * labels from column 62. Each step waits for a prompt or condition before it types, so keys reach
 * the screen they were meant for.
 */
#include "e2e/game_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

// Cells are joined one by one, so a multi-byte glyph takes one column; for example, 7 cells from
// (62, 2) read "Health:".
std::string text_at(const terminal_session& s, int column, int row, int length)
{
    std::string text;
    for (int n = 0; n < length; ++n)
        text += s.cell(column + n, row);
    return text;
}

bool separator_on_every_row(const terminal_session& s)
{
    for (int row = 1; row <= 25; ++row)
        if (s.cell(separator_column, row) != "|")
            return false;
    return true;
}

bool play_screen_whole(const terminal_session& s)
{
    return separator_on_every_row(s) && ship_column(s) != 0 && text_at(s, 62, 2, 7) == "Health:" &&
           text_at(s, 62, 3, 6) == "Score:" && text_at(s, 62, 4, 6) == "Level:";
}

int ship_column(const terminal_session& s, std::string_view ship)
{
    // The test column + 2 < separator_column keeps all three ship cells left of the separator, so
    // the last start tried is 57, covering columns 57 to 59.
    for (int column = 1; column + 2 < separator_column; ++column)
        if (text_at(s, column, 25, 3) == ship)
            return column;
    return 0;
}

namespace {

bool is_enemy(const std::string& text)
{
    return std::find(enemy_glyphs.begin(), enemy_glyphs.end(), text) != enemy_glyphs.end();
}

}  // namespace

int enemies_on_field(const terminal_session& s)
{
    int count = 0;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column < separator_column; ++column)
            count += is_enemy(s.cell(column, row)) ? 1 : 0;
    return count;
}

int lowest_enemy_row(const terminal_session& s)
{
    // Rows are scanned upward from 25, so the first row with an enemy is the lowest one.
    for (int row = 25; row >= 1; --row)
        for (int column = 1; column < separator_column; ++column)
            if (is_enemy(s.cell(column, row)))
                return row;
    return 0;
}

bool shows_pause_mark(const terminal_session& s) { return text_at(s, 62, 10, 6) == "Paused"; }

void watch(terminal_session& s, std::chrono::milliseconds time) { s.read_for(time); }

std::optional<bool> sleeps_through(terminal_session& s, std::chrono::milliseconds time)
{
    // Without /proc there is no scheduling data, and nullopt lets the caller tell that apart from
    // a failed check.
    if (!std::filesystem::exists("/proc/self/status"))
        return std::nullopt;
    // The output just read may have left the program on its way to its wait,
    // and the terminal's answer to it on its way to the program.
    s.settle();
    std::optional<scheduling> before;
    // The assignment inside the predicate keeps the last snapshot taken, so `before` holds what
    // was seen when the wait ended, whether or not it succeeded.
    s.wait_until([&] { return (before = s.scheduling_now()) && before->asleep; });
    if (!before || !before->asleep)
        return false;
    watch(s, time);
    const std::optional<scheduling> after = s.scheduling_now();
    // Equal switch counts mean the program never left the processor between the two snapshots, so
    // it stayed in one wait.
    return after && after->asleep && after->switches == before->switches;
}

void choose_players(terminal_session& s, std::string_view players)
{
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    s.type(players);
    ASSERT_TRUE(s.wait_for_text("Enter your choice: ")) << s.screen_text();
}

void wait_for_play(terminal_session& s)
{
    ASSERT_TRUE(s.wait_until([&] { return separator_on_every_row(s); })) << s.screen_text();
}

void type_line(terminal_session& s, std::string_view prompt, std::string_view line)
{
    ASSERT_TRUE(s.wait_for_text(prompt)) << s.screen_text();
    s.type(line);
    // Waiting for the prompt followed by the line confirms that every character showed before
    // Enter is sent.
    ASSERT_TRUE(s.wait_for_text(std::string(prompt) + std::string(line))) << s.screen_text();
    s.type(key_enter);
}

void expect_modes_restored(const terminal_session& s)
{
    EXPECT_TRUE(same_modes(s.slave_termios(), s.initial_termios()))
        << "now    " << describe_modes(s.slave_termios()) << "\nbefore "
        << describe_modes(s.initial_termios());
}

void expect_terminal_restored(const terminal_session& s)
{
    expect_modes_restored(s);
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_FALSE(s.alternate_screen());
}

void expect_refused(terminal_session& s, std::string_view message)
{
    const exit_status status = s.wait_exit();
    EXPECT_EQ(status.how, exit_status::exited);
    EXPECT_NE(status.value, 0);
    EXPECT_NE(s.error_output().find(message), std::string::npos) << s.error_output();
    // The first newline being the last character means the message is exactly one line.
    EXPECT_EQ(s.error_output().find('\n'), s.error_output().size() - 1) << s.error_output();
    EXPECT_EQ(s.output(), "");
    expect_terminal_restored(s);
}

void stop_with_ctrl_z_and_continue(terminal_session& s)
{
    s.type(key_ctrl_z);
    ASSERT_TRUE(s.wait_stopped()) << s.screen_text();
    s.settle();
    EXPECT_FALSE(s.alternate_screen());
    s.resume();
}

void wipe_then_ctrl_l(terminal_session& s)
{
    // Settling first keeps output still on its way from drawing over the wipe, and the check
    // confirms the wipe shows before Ctrl+L.
    s.settle();
    s.write_behind_its_back(wiped_screen);
    ASSERT_TRUE(s.screen_contains(wiped_message)) << s.screen_text();
    s.type(key_ctrl_l);
}

void expect_back_paused(terminal_session& s)
{
    ASSERT_TRUE(s.wait_until([&] { return shows_pause_mark(s) && separator_on_every_row(s); }))
        << s.screen_text();
    const std::string paused = s.screen_text();
    const int column = ship_column(s);
    watch(s, std::chrono::milliseconds{400});  // nothing must move
    EXPECT_EQ(s.screen_text(), paused);
    s.type(key_right);
    // The column was taken before Right, so the ship must move past it as the mark clears.
    EXPECT_TRUE(s.wait_until([&] { return !shows_pause_mark(s) && ship_column(s) > column; }))
        << s.screen_text();
}
