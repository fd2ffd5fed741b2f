#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the terminal sends besides keys: its answers to the game's requests,
// and strings a paste may carry. None of it is a key, and none of it is
// left for the shell.

namespace {

using namespace std::chrono_literals;

constexpr std::string_view player1_prompt = "Congrats player 1, enter your name for the high score list: ";

TEST(terminal_answers, xterm_s_long_answer_at_the_title_chooses_nothing)
{
    terminal_session s;
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    // As xterm answers; today's xterm lists more than a decoder of keys would wait for.
    s.type("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Enter your choice: ")) << s.screen_text();
    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    EXPECT_EQ(ship_column(s, "\\^/"), 0) << "one player\n" << s.screen_text();
    EXPECT_FALSE(s.screen_contains("Not a valid option")) << s.screen_text();
}

// A packet held back on the way splits an answer; its pieces are no keys,
// however slowly the rest comes.
struct split_answer {
    const char* what;
    std::vector<std::string> pieces;
    std::chrono::milliseconds gap;
};

void PrintTo(const split_answer& param, std::ostream* out) { *out << param.what; }

class answer_in_pieces : public testing::TestWithParam<split_answer> {};

// Types the pieces `gap` apart; the longest gap between two of them as the
// terminal got them. On a busy machine the test itself may wait for the
// processor long past the gap, and what the game gets is then another
// case: a lone Escape followed by keys much later.
std::chrono::milliseconds type_pieces(terminal_session& s, const split_answer& answer)
{
    using steady = std::chrono::steady_clock;
    std::chrono::milliseconds longest{0};
    std::optional<steady::time_point> last;
    for (const std::string& piece : answer.pieces) {
        if (last)
            watch(s, answer.gap);
        s.type(piece);
        const steady::time_point now = steady::now();
        if (last)
            longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - *last));
        last = now;
    }
    return longest;
}

TEST_P(answer_in_pieces, changes_nothing_at_the_title)
{
    // A case the machine did not let the test make is made again, in a
    // game of its own: twice the gap is still the case, more is not.
    constexpr int tries = 5;
    std::chrono::milliseconds longest{0};
    for (int attempt = 1; attempt <= tries; ++attempt) {
        terminal_session s;
        ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
        s.settle();
        const std::string title = s.screen_text();
        longest = type_pieces(s, GetParam());
        if (longest > 2 * GetParam().gap)
            continue;
        // Long enough for a piece left waiting to be given up on as keys.
        watch(s, scaled(1200ms));
        EXPECT_EQ(s.screen_text(), title);
        s.type("1");
        ASSERT_TRUE(s.wait_for_text("Enter your choice: ")) << s.screen_text();
        s.type("1");
        ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
        EXPECT_EQ(ship_column(s, "\\^/"), 0) << "one player\n" << s.screen_text();
        return;
    }
    GTEST_SKIP() << "the machine never let the test type the pieces " << GetParam().gap.count()
                 << " ms apart in " << tries << " tries: the last had a gap of " << longest.count() << " ms";
}

std::vector<std::string> bytes_of(std::string_view text)
{
    std::vector<std::string> bytes;
    for (char c : text)
        bytes.emplace_back(1, c);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(pieces, answer_in_pieces,
                         testing::Values(split_answer{"a_byte_every_20_ms", bytes_of("\x1b[?62;22c"), 20ms},
                                         split_answer{"the_rest_300_ms_later", {"\x1b[?62", ";22c"}, 300ms}),
                         [](const testing::TestParamInfo<split_answer>& param) {
                             return std::string(param.param.what);
                         });

// The terminal's own answers, each cut where a packet held back on the way
// may cut it, the pieces `gap` apart.
struct cut_answers {
    const char* what;
    std::vector<std::size_t> cuts;
    std::chrono::milliseconds gap;
};

void PrintTo(const cut_answers& param, std::ostream* out) { *out << param.what; }

class answers_cut : public testing::TestWithParam<cut_answers> {};

// The first answer at the title, the answer to the repaint's request there,
// and those of play, where a key would end the pause.
TEST_P(answers_cut, are_no_keys_at_the_title_before_the_first_answer_or_after_nor_in_play)
{
    terminal_session s({.answer_cuts = GetParam().cuts, .answer_gap = GetParam().gap});
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    const std::string title = s.screen_text();
    watch(s, 1500ms);
    EXPECT_EQ(s.screen_text(), title) << "the first answer";
    s.type(key_ctrl_l);
    watch(s, 1500ms);
    EXPECT_EQ(s.screen_text(), title) << "the repaint's answer";

    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Enter your choice: ")) << s.screen_text();
    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    EXPECT_EQ(ship_column(s, "\\^/"), 0) << "one player\n" << s.screen_text();
    watch(s, 500ms);
    s.type("p");
    ASSERT_TRUE(s.wait_until([&] { return shows_pause_mark(s); })) << s.screen_text();
    s.settle();
    const std::string paused = s.screen_text();
    watch(s, 1500ms);
    EXPECT_EQ(s.screen_text(), paused) << "the pause went on";
}

INSTANTIATE_TEST_SUITE_P(pieces, answers_cut,
                         testing::Values(cut_answers{"after_esc_by_80_ms", {1}, 80ms},
                                         cut_answers{"after_esc_by_200_ms", {1}, 200ms},
                                         cut_answers{"after_esc_by_500_ms", {1}, 500ms},
                                         cut_answers{"after_esc_bracket_by_80_ms", {2}, 80ms},
                                         cut_answers{"after_esc_bracket_by_200_ms", {2}, 200ms},
                                         cut_answers{"after_esc_bracket_by_500_ms", {2}, 500ms},
                                         cut_answers{"every_byte_by_80_ms", {1, 2, 3, 4, 5, 6}, 80ms}),
                         [](const testing::TestParamInfo<cut_answers>& param) {
                             return std::string(param.param.what);
                         });

// Escape, then P a moment later: Escape is no command, and P is Down, which
// stops player 1's ship, or the first letter of a name. While an answer is
// owed an Escape waits for the rest of it, but P is none of it, so neither
// waits for anything.
TEST(terminal_answers, escape_then_p_is_escape_and_p_at_once_in_play_and_at_a_name_prompt)
{
    for (const std::chrono::milliseconds gap : {100ms, 250ms}) {
        SCOPED_TRACE(gap.count());
        scratch_directory folder;
        folder.write_file("highscor.sco", "Bo\r\n100\r\nCy\r\n50\r\nDi\r\n-1000000\r\n");
        // Every request's answer is owed for 300 ms.
        terminal_session s({.directory = folder.path(), .answer_delay = 300ms});
        ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
        s.type("1");
        ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
        s.type(key_right);
        ASSERT_TRUE(s.wait_until([&] { return ship_column(s) > 22; })) << s.screen_text();
        s.type(key_escape);
        watch(s, gap);
        s.type("P");
        watch(s, 400ms);
        const int stopped = ship_column(s);
        watch(s, 600ms);
        EXPECT_EQ(ship_column(s), stopped) << "the ship still moved 400 ms after P\n" << s.screen_text();

        s.type("q");
        ASSERT_TRUE(s.wait_for_text(player1_prompt)) << s.screen_text();
        s.type(key_escape);
        watch(s, gap);
        s.type("Pat");
        EXPECT_TRUE(s.wait_for_text(std::string(player1_prompt) + "Pat", 300ms)) << s.screen_text();
        s.type(key_enter);
        ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
        EXPECT_TRUE(s.screen_contains("Pat    0")) << s.screen_text();
    }
}

TEST(terminal_answers, pasted_strings_are_no_keys_in_play_nor_at_a_name_prompt)
{
    scratch_directory folder;
    folder.write_file("highscor.sco", "Bo\r\n100\r\nCy\r\n50\r\nDi\r\n-1000000\r\n");
    terminal_session s({.directory = folder.path()});
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));

    // A sixel image, a window title and a graphics command, each with a q inside.
    s.type("\x1bPq#0;2;0;0;0#0!40~-quit\x1b\\");
    s.type("\x1b]0;quit\x07");
    s.type("\x1b_Gq=quit;AAAA\x1b\\");
    watch(s, 300ms);  // nothing must happen
    EXPECT_TRUE(separator_on_every_row(s)) << "still playing\n" << s.screen_text();
    EXPECT_FALSE(s.screen_contains("Press space")) << s.screen_text();

    s.type("q");
    ASSERT_TRUE(s.wait_for_text(player1_prompt)) << s.screen_text();
    s.type("N\x1b]0;hello\x07");
    s.type("ed\r");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    EXPECT_TRUE(s.screen_contains("Ned    0")) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0));
    EXPECT_EQ(folder.read_file("highscor.sco"), "Bo\r\n100\r\nCy\r\n50\r\nNed\r\n0\r\n");
}

// Ctrl+Z at the terminal drops what was typed, answers the game waits for
// among it; the game must not wait for them in vain.
TEST(terminal_answers, ctrl_z_stops_the_game_at_once)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("5");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    for (int stop = 0; stop < 3; ++stop) {
        watch(s, 100ms);
        const auto typed = std::chrono::steady_clock::now();
        s.type(key_ctrl_z);
        ASSERT_TRUE(s.wait_stopped()) << s.screen_text();
        EXPECT_LT(std::chrono::steady_clock::now() - typed, scaled(500ms));
        s.resume();
        ASSERT_TRUE(s.wait_until([&] { return shows_pause_mark(s); })) << s.screen_text();
        s.type(key_right);
    }
}

TEST(terminal_answers, none_is_left_for_the_shell_when_the_game_ends)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    // Slow enough that requests are out when the game ends.
    s.read_slowly(2000);
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...", 10s)) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(10s), exited_with(0));
    s.read_slowly(0);
    s.settle(300ms);
    EXPECT_EQ(s.keys_unread(), 0) << "an answer waits for the shell to print it";
    expect_terminal_restored(s);
}

}  // namespace
