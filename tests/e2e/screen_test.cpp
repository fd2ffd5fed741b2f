#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

// The play screen at a real terminal: painted whole again after the
// terminal lost it, and sent as changes only while the game runs.

namespace {

constexpr int field_columns = 80;
constexpr int field_rows = 25;

// Everything right of and below the 80x25 field.
bool blank_beyond_the_field(const terminal_session& s, int columns, int rows)
{
    for (int row = 1; row <= rows; ++row)
        for (int column = row <= field_rows ? field_columns + 1 : 1; column <= columns; ++column)
            if (s.cell(column, row) != " ")
                return false;
    return true;
}

// The 80x25 field as text, whatever the window's size.
std::string field_text(const terminal_session& s)
{
    std::string text;
    for (int row = 1; row <= field_rows; ++row)
        text += text_at(s, 1, row, field_columns) + '\n';
    return text;
}

// One player, Pathetic: a tick every 150 ms, three enemies.
void start_play(terminal_session& s)
{
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("1");
    ASSERT_TRUE(s.wait_until([&] { return play_screen_whole(s); })) << s.screen_text();
}

// Terminals may reflow or drop their screen on a resize, so the game sends it
// all again; the emulator here keeps it, so the bytes tell.
bool labels_sent_since(const terminal_session& s, std::size_t mark)
{
    const std::string_view sent = std::string_view(s.output()).substr(mark);
    return sent.find("Health:") != std::string_view::npos && sent.find("Level:") != std::string_view::npos;
}

TEST(play_screen, resized_larger_and_back_during_play_is_painted_whole)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));

    struct window {
        int columns;
        int rows;
    };
    for (const window w : {window{100, 30}, window{80, 25}}) {
        const std::size_t mark = s.output().size();
        s.resize(w.columns, w.rows);
        EXPECT_TRUE(s.wait_until([&] {
            return labels_sent_since(s, mark) && play_screen_whole(s) &&
                   blank_beyond_the_field(s, w.columns, w.rows);
        })) << w.columns
            << 'x' << w.rows << '\n'
            << s.screen_text();
    }
}

void resize_larger_and_back(terminal_session& s)
{
    const std::string field = field_text(s);
    const std::size_t mark = s.output().size();
    s.resize(100, 30);
    EXPECT_TRUE(s.wait_until([&] {
        return labels_sent_since(s, mark) && field_text(s) == field && blank_beyond_the_field(s, 100, 30);
    })) << s.screen_text();
    s.resize(80, 25);
}

struct disturbance {
    const char* what;
    void (*act)(terminal_session&);
};

void PrintTo(const disturbance& param, std::ostream* out) { *out << param.what; }

class paused_play_after : public testing::TestWithParam<disturbance> {};

// Paused, nothing moves, so each repaint must give back the very same screen.
TEST_P(paused_play_after, shows_the_same_screen_and_plays_on)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    s.type("p");
    ASSERT_TRUE(s.wait_until([&] { return shows_pause_mark(s); })) << s.screen_text();
    const std::string paused = s.screen_text();

    ASSERT_NO_FATAL_FAILURE(GetParam().act(s));
    EXPECT_TRUE(s.wait_until([&] { return s.screen_text() == paused; })) << "now\n"
                                                                         << s.screen_text() << "before\n"
                                                                         << paused;

    s.type(key_right);
    EXPECT_TRUE(s.wait_until([&] { return s.cell(20, field_rows) == " "; })) << "plays on\n"
                                                                             << s.screen_text();
}

INSTANTIATE_TEST_SUITE_P(disturbances, paused_play_after,
                         testing::Values(disturbance{"resize_larger_and_back", resize_larger_and_back},
                                         disturbance{"ctrl_z_and_fg", stop_with_ctrl_z_and_continue},
                                         disturbance{"wiped_then_ctrl_l", wipe_then_ctrl_l}),
                         [](const testing::TestParamInfo<disturbance>& param) {
                             return std::string(param.param.what);
                         });

// No shot is fired, so the swarm falls a row a tick and its lowest enemy
// counts the ticks.
TEST(play_screen, a_tick_sends_only_what_moved)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    int first = 0;
    ASSERT_TRUE(s.wait_until([&] { return (first = lowest_enemy_row(s)) != 0; })) << s.screen_text();
    const std::size_t before = s.output().size();

    constexpr int rows = 6;
    int last = 0;
    ASSERT_TRUE(s.wait_until([&] { return (last = lowest_enemy_row(s)) >= first + rows; }))
        << s.screen_text();
    const std::size_t sent = s.output().size() - before;
    const auto ticks = static_cast<std::size_t>(last - first);
    EXPECT_LT(sent / ticks, 200u) << sent << " bytes in " << ticks << " ticks";
}

// Most terminals open at 80x24: the game plays there, one row short. The
// title shows from its first line; play shows the field's rows 2 to 25, the
// ships and the keys that pause and quit on the window's bottom row; the
// game-over screen stands one row higher than at 80x25.
TEST(play_screen, a_window_of_24_rows_plays_a_whole_game)
{
    const scratch_directory folder;
    // Any score beats these, so the game asks both players for a name, and
    // the first line typed answers both.
    folder.write_file("highscor.sco", "A\r\n-1000000\r\nB\r\n-1000000\r\nC\r\n-1000000\r\n");
    terminal_session s({.columns = 80, .rows = 24, .directory = folder.path()});
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    EXPECT_EQ(text_at(s, 9, 1, 22), "WELCOME TO GLYPHSTORM:") << s.screen_text();
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("1");

    const auto play_shown = [&] {
        for (int row = 1; row <= 24; ++row)
            if (s.cell(separator_column, row) != "|")
                return false;
        return text_at(s, 20, 24, 3) == "/=\\" && text_at(s, 62, 1, 7) == "Health:" &&
               text_at(s, 62, 3, 6) == "Level:" && text_at(s, 62, 24, 15) == "p pause  q quit";
    };
    ASSERT_TRUE(s.wait_until(play_shown)) << s.screen_text();
    s.type(key_up);
    EXPECT_TRUE(s.wait_until([&] { return s.cell(21, 20) == "|"; })) << "the shot rises\n" << s.screen_text();
    s.type(key_left);
    EXPECT_TRUE(s.wait_until([&] { return text_at(s, 1, 24, 3) == "/=\\"; })) << s.screen_text();

    s.type("q");
    ASSERT_NO_FATAL_FAILURE(type_line(s, "enter your name for the high score list: ", "Ann Bob"));
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.settle();
    // At 80x25 the last of it, "Press space to quit...", stands on row 25.
    const std::pair<int, std::string> shown[] = {
        {17, "You've died, your final score was: "},
        {19, "Congrats player 1, enter your name for the high score list: Ann Bob"},
        {21, "Congrats player 2, enter your name for the high score list: "},
        {22, "Ann    "},
        {23, "Bob    0"},
        {24, "A    -1000000"},
        {25, "Press space to quit..."},
    };
    for (const auto& [row, text] : shown)
        EXPECT_EQ(text_at(s, 1, row - 1, static_cast<int>(text.size())), text) << row << '\n'
                                                                               << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0));
    expect_terminal_restored(s);
}

}  // namespace
