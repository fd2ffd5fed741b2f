#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Playing the real game at a terminal: shots, steering, the pause and the
// second player, as they show on the screen.

namespace {

using namespace std::chrono_literals;

constexpr int ship_row = 25;
constexpr std::string_view ship2 = "\\^/";

// The row of the highest shot in `column`, or 0 when the field shows none there.
int shot_row(const terminal_session& s, int column)
{
    for (int row = 1; row < ship_row; ++row)
        if (s.cell(column, row) == "|")
            return row;
    return 0;
}

// From the title into play: the number of players, then the difficulty keys.
void start_game(terminal_session& s, std::string_view players, std::string_view difficulty = "1")
{
    ASSERT_NO_FATAL_FAILURE(choose_players(s, players));
    s.type(difficulty);
    ASSERT_TRUE(s.wait_until([&] { return ship_column(s) == 20 && separator_on_every_row(s); }))
        << s.screen_text();
}

// One player, one enemy, a tick every 20 ms: the ship crosses the field in
// under a second.
void start_fast_game(terminal_session& s)
{
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("6");
    ASSERT_NO_FATAL_FAILURE(type_line(s, "Max lasers you can fire (1-10): ", "1 480 1 0"));
    ASSERT_TRUE(s.wait_until([&] { return ship_column(s) == 20 && separator_on_every_row(s); }))
        << s.screen_text();
}

// The ship's column once it has kept still for `still`, or 0 if it never does.
int column_at_rest(terminal_session& s, std::chrono::milliseconds still)
{
    const deadline give_up(2 * patience);
    while (!give_up.passed()) {
        const int column = ship_column(s);
        if (!s.wait_until([&] { return ship_column(s) != column; }, still))
            return column;
    }
    return 0;
}

TEST(playing, up_fires_a_shot_that_rises_from_the_middle_of_the_ship)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_game(s, "1"));
    EXPECT_EQ(shot_row(s, 21), 0) << s.screen_text();

    s.type(key_up);
    int first = 0;
    ASSERT_TRUE(s.wait_until([&] { return (first = shot_row(s, 21)) != 0; })) << s.screen_text();
    int later = 0;
    EXPECT_TRUE(s.wait_until([&] { return (later = shot_row(s, 21)) != 0 && later < first; }))
        << "first seen on row " << first << "\n"
        << s.screen_text();
    EXPECT_EQ(ship_column(s), 20) << "firing does not move the ship";
}

TEST(playing, right_moves_the_ship_down_stops_it_left_takes_it_back)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_game(s, "1"));

    s.type(key_right);
    ASSERT_TRUE(s.wait_until([&] { return ship_column(s) > 20; })) << s.screen_text();

    s.type(key_down);
    const int when_stopped = ship_column(s);
    // Four ticks without a move.
    const int rest = column_at_rest(s, 600ms);
    EXPECT_GE(rest, when_stopped) << s.screen_text();
    EXPECT_LE(rest, when_stopped + 5) << "the ship went on after Down";

    s.type(key_left);
    EXPECT_TRUE(s.wait_until([&] {
        int column = ship_column(s);
        return column != 0 && column < rest;
    })) << s.screen_text();
}

TEST(playing, ship_halts_at_either_edge_clear_of_the_separator)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_fast_game(s));

    bool separator_hit = false;
    auto ship_reaches = [&](int column) {
        return s.wait_until(
            [&] {
                separator_hit = separator_hit || !separator_on_every_row(s);
                return ship_column(s) == column;
            },
            2 * patience);
    };

    s.type(key_right);
    ASSERT_TRUE(ship_reaches(57)) << s.screen_text();
    watch(s, 300ms);
    EXPECT_EQ(ship_column(s), 57) << s.screen_text();
    EXPECT_EQ(text_at(s, 57, ship_row, 4), "/=\\|");

    s.type(key_left);
    ASSERT_TRUE(ship_reaches(1)) << s.screen_text();
    watch(s, 300ms);
    EXPECT_EQ(ship_column(s), 1) << s.screen_text();
    EXPECT_FALSE(separator_hit);
    EXPECT_TRUE(separator_on_every_row(s)) << s.screen_text();
}

// Enemies move every tick, so no output means the ticks have stopped.
// The terminal hands the game a byte at a time, and its reads never wait
// for one: with no key at all, play goes on tick after tick.
TEST(playing, eight_seconds_without_a_key_keep_ticking)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_fast_game(s));
    for (int second = 0; second < 8; ++second) {
        const std::string before = s.screen_text();
        EXPECT_TRUE(s.wait_until([&] { return s.screen_text() != before; }, 1s))
            << "nothing moved in second " << second << '\n'
            << s.screen_text();
        watch(s, 1s);
    }
    EXPECT_EQ(s.status(), exit_status{});
}

TEST(playing, pause_freezes_the_screen_until_the_next_key_which_acts)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_game(s, "1"));

    s.type("p");
    ASSERT_TRUE(s.wait_until([&] { return shows_pause_mark(s); })) << s.screen_text();
    const std::string frozen = s.screen_text();
    const std::size_t written = s.output().size();
    watch(s, 500ms);
    EXPECT_EQ(s.output().size(), written) << "output while paused";
    EXPECT_EQ(s.screen_text(), frozen);

    s.type(key_right);
    EXPECT_TRUE(s.wait_until([&] { return ship_column(s) > 20; })) << "Right resumes and steers\n"
                                                                   << s.screen_text();

    // A p that ends a pause starts a new one, and q ends that one at once.
    // The second p ends the first pause as soon as it begins, which may take
    // the mark away for a frame; then output stops.
    s.type("pp");
    ASSERT_TRUE(s.wait_until([&] { return shows_pause_mark(s); })) << s.screen_text();
    s.settle();
    const std::size_t paused = s.output().size();
    watch(s, 300ms);
    EXPECT_EQ(s.output().size(), paused) << "output while paused";
    EXPECT_TRUE(shows_pause_mark(s)) << s.screen_text();

    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0));
}

// A paused game waits in one wait: it does not poll, and no timer wakes it.
TEST(playing, pause_sleeps_until_the_next_key)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_game(s, "1"));
    s.type("p");
    ASSERT_TRUE(s.wait_until([&] { return shows_pause_mark(s); })) << s.screen_text();
    const std::optional<bool> slept = sleeps_through(s, 500ms);
    if (!slept)
        GTEST_SKIP() << "no /proc here to tell whether the paused game wakes";
    EXPECT_TRUE(*slept) << "the pause wakes up";
}

TEST(playing, pause_shows_its_mark_in_the_panel_until_play_goes_on)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_game(s, "1"));
    EXPECT_EQ(text_at(s, 62, 10, 6), "      ") << s.screen_text();

    s.type("p");
    EXPECT_TRUE(s.wait_until([&] { return shows_pause_mark(s); })) << s.screen_text();

    s.type(key_right);
    EXPECT_TRUE(s.wait_until([&] { return text_at(s, 62, 10, 6) == "      " && ship_column(s) > 20; }))
        << s.screen_text();
}

struct colour_case {
    const char* what;
    std::map<std::string, std::optional<std::string>> environment;
    bool colour;
};

void PrintTo(const colour_case& param, std::ostream* out) { *out << param.what; }

class two_players_on : public testing::TestWithParam<colour_case> {};

// The ships differ in colour as well as shape, and so do the status rows;
// without colour everything stays in the terminal's own.
TEST_P(two_players_on, ships_and_status_rows_differ_in_colour_when_there_is_colour)
{
    terminal_session s({.environment = GetParam().environment});
    ASSERT_NO_FATAL_FAILURE(start_game(s, "2"));
    ASSERT_EQ(ship_column(s, ship2), 10) << s.screen_text();
    ASSERT_TRUE(s.wait_until([&] { return text_at(s, 62, 8, 7) == "Level2:"; })) << s.screen_text();

    const std::string ship1_colour = s.cell_foreground(21, ship_row);
    const std::string ship2_colour = s.cell_foreground(11, ship_row);
    if (GetParam().colour) {
        EXPECT_NE(ship1_colour, "default");
        EXPECT_NE(ship2_colour, ship1_colour);
        EXPECT_NE(s.cell_foreground(62, 6), s.cell_foreground(62, 2));
        EXPECT_EQ(s.cell_foreground(62, 7), s.cell_foreground(62, 6));
    }
    else {
        for (const std::string& colour :
             {ship1_colour, ship2_colour, s.cell_foreground(62, 2), s.cell_foreground(62, 6)})
            EXPECT_EQ(colour, "default");
    }
}

INSTANTIATE_TEST_SUITE_P(terminals, two_players_on,
                         testing::Values(colour_case{"xterm_256color", {}, true},
                                         colour_case{"no_color_set", {{"NO_COLOR", "1"}}, false},
                                         colour_case{"vt100_has_no_colour", {{"TERM", "vt100"}}, false}),
                         [](const testing::TestParamInfo<colour_case>& param) {
                             return std::string(param.param.what);
                         });

TEST(playing, two_players_w_fires_from_the_second_ship_and_the_panel_grows)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_game(s, "2"));
    EXPECT_EQ(ship_column(s, ship2), 10) << s.screen_text();
    ASSERT_TRUE(s.wait_until([&] { return text_at(s, 62, 8, 8) == "Level2: "; })) << s.screen_text();

    EXPECT_EQ(text_at(s, 62, 2, 13), "Health:     5");
    EXPECT_EQ(text_at(s, 62, 4, 13), "Level:      1");
    EXPECT_EQ(text_at(s, 62, 6, 13), "Health2:    5");
    EXPECT_EQ(text_at(s, 62, 7, 12), "Score2:     ");
    EXPECT_NE(std::string_view("-0123456789").find(s.cell(74, 7)), std::string_view::npos) << s.screen_text();
    EXPECT_EQ(text_at(s, 62, 8, 13), "Level2:     1");

    s.type("w");
    int first = 0;
    ASSERT_TRUE(s.wait_until([&] { return (first = shot_row(s, 11)) != 0; })) << s.screen_text();
    int later = 0;
    EXPECT_TRUE(s.wait_until([&] { return (later = shot_row(s, 11)) != 0 && later < first; }))
        << s.screen_text();
    EXPECT_EQ(shot_row(s, 21), 0) << "w is player 2's\n" << s.screen_text();
}

}  // namespace
