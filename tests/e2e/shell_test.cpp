#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>

// The game started from a real shell on a terminal that answers late, as
// over a long link: every answer the game asked for is read by the game,
// so the shell's line holds nothing but its prompt afterwards.

namespace {

using namespace std::chrono_literals;

// How the terminal answers: at once, late by a round trip, or never.
struct answering {
    const char* what;
    std::chrono::milliseconds delay;
    bool answers;
};

session_options far_away(std::chrono::milliseconds delay, bool answers = true)
{
    return {.answer_delay = delay, .answers = answers, .interactive_shell = true};
}

// Every answer still on its way has come to the shell's prompt, and what
// the shell made of it shows.
void let_answers_arrive(terminal_session& s)
{
    ASSERT_TRUE(s.wait_for_prompt()) << s.screen_text();
    ASSERT_TRUE(s.wait_for_answers_taken()) << "keys wait for the shell to read them\n" << s.screen_text();
}

// The shell's own modes at its prompt, its own screen, the cursor shown.
void expect_shell_restored(const terminal_session& s)
{
    EXPECT_TRUE(same_modes(s.slave_termios(), s.shell_modes()))
        << "now    " << describe_modes(s.slave_termios()) << "\nbefore " << describe_modes(s.shell_modes());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_FALSE(s.alternate_screen());
}

void expect_only_the_prompt(terminal_session& s)
{
    ASSERT_TRUE(s.wait_for_shell()) << s.screen_text();
    EXPECT_EQ(s.cursor_line(), shell_prompt) << s.screen_text();
    EXPECT_EQ(s.keys_unread(), 0) << "bytes wait for the shell to read them";
    expect_shell_restored(s);
}

void start_from_the_shell(terminal_session& s, const std::string& command = GLYPHSTORM_BINARY)
{
    s.run_in_shell(command);
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    watch(s, 500ms);
}

// The shell has the terminal within `bound` of `since`.
void expect_shell_within(terminal_session& s, std::chrono::steady_clock::time_point since,
                         std::chrono::milliseconds bound)
{
    ASSERT_TRUE(s.wait_until([&] { return s.shell_has_terminal(); }, bound + patience)) << s.screen_text();
    EXPECT_LE(std::chrono::steady_clock::now() - since, bound) << "the shell waited for the terminal";
}

void quit_with_q_and_space(terminal_session& s)
{
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.type(" ");
}

// A way out: how it is taken, and whether it only stops the game, which
// fg then brings back.
struct way_out {
    const char* what;
    std::function<void(terminal_session&)> leave;
    bool stops = false;
};

struct way_out_case {
    way_out way;
    answering terminal;
};

void PrintTo(const way_out_case& c, std::ostream* out) { *out << c.way.what << ' ' << c.terminal.what; }

// The terminal comes back within a round trip and a little more, and a
// terminal that never answered is waited for a second at most from its
// first request: well within either bound.
// The link's round trip and the second the game gives a terminal not heard
// from are the same on any machine; what the game takes beyond them is not.
std::chrono::milliseconds hand_back_bound(const answering& terminal)
{
    return terminal.answers ? terminal.delay + scaled(1000ms) : 1000ms + scaled(200ms);
}

class from_a_shell : public testing::TestWithParam<way_out_case> {};

TEST_P(from_a_shell, no_answer_is_left_at_the_prompt)
{
    const answering terminal = GetParam().terminal;
    terminal_session s(far_away(terminal.delay, terminal.answers));
    ASSERT_NO_FATAL_FAILURE(start_from_the_shell(s));
    const auto left = std::chrono::steady_clock::now();
    GetParam().way.leave(s);
    ASSERT_NO_FATAL_FAILURE(expect_shell_within(s, left, hand_back_bound(terminal)));
    ASSERT_NO_FATAL_FAILURE(let_answers_arrive(s));
    if (GetParam().way.stops) {
        EXPECT_EQ(s.cursor_line(), shell_prompt) << s.screen_text();
        expect_shell_restored(s);
        s.type("fg\r");
        ASSERT_NO_FATAL_FAILURE(expect_back_paused(s));
        ASSERT_NO_FATAL_FAILURE(quit_with_q_and_space(s));
        ASSERT_NO_FATAL_FAILURE(let_answers_arrive(s));
    }
    expect_only_the_prompt(s);
}

// Players press Ctrl+C twice; a second signal while the game waits for the
// answers changes nothing.
std::function<void(terminal_session&)> twice(std::function<void(terminal_session&)> once)
{
    return [once](terminal_session& s) {
        once(s);
        watch(s, 150ms);
        once(s);
    };
}

std::function<void(terminal_session&)> types(std::string_view keys)
{
    return [keys](terminal_session& s) { s.type(keys); };
}

std::function<void(terminal_session&)> sends(int number)
{
    return [number](terminal_session& s) { s.signal(number); };
}

const way_out ways_out[] = {
    {"q_and_space", quit_with_q_and_space},
    {"ctrl_c", types(key_ctrl_c)},
    {"ctrl_c_twice", twice(types(key_ctrl_c))},
    {"ctrl_backslash", types("\x1c")},
    {"sigterm", sends(SIGTERM)},
    {"sigterm_twice", twice(sends(SIGTERM))},
    {"sighup", sends(SIGHUP)},
    {"ctrl_z_and_fg", types(key_ctrl_z), true},
    // Stops sent from outside are taken as Ctrl+Z is.
    {"sigttin_and_fg", sends(SIGTTIN), true},
    {"sigttou_and_fg", sends(SIGTTOU), true},
};

const answering terminals[] = {
    {"at_once", 0ms, true},       {"100_ms_late", 100ms, true}, {"300_ms_late", 300ms, true},
    {"600_ms_late", 600ms, true}, {"never", 0ms, false},
};

std::vector<way_out_case> way_out_cases()
{
    std::vector<way_out_case> cases;
    for (const answering& terminal : terminals)
        for (const way_out& way : ways_out)
            cases.push_back({way, terminal});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(answering, from_a_shell, testing::ValuesIn(way_out_cases()),
                         [](const testing::TestParamInfo<way_out_case>& c) {
                             return std::string(c.param.way.what) + "_answered_" + c.param.terminal.what;
                         });

// A game started by a script stops with the script, and the shell takes
// the terminal back at once: one answer on its way may reach the prompt,
// no more, and fg brings the game back as ever.
TEST(from_a_script, ctrl_z_leaves_at_most_one_answer_and_fg_brings_the_game_back_paused)
{
    constexpr auto delay = 300ms;
    terminal_session s(far_away(delay));
    scratch_directory folder;
    folder.write_file("play.sh", std::string(GLYPHSTORM_BINARY) + "\n");
    ASSERT_NO_FATAL_FAILURE(start_from_the_shell(s, "sh " + folder.path() + "/play.sh"));
    s.type(key_ctrl_z);
    ASSERT_NO_FATAL_FAILURE(let_answers_arrive(s));
    const std::string line = s.cursor_line();
    ASSERT_TRUE(line.starts_with(shell_prompt)) << s.screen_text();
    const std::string typed = line.substr(shell_prompt.size());
    EXPECT_LE(std::count(typed.begin(), typed.end(), 'c'), 1) << "more than one answer: " << typed;
    expect_shell_restored(s);

    s.type("\x15");  // Ctrl+U: the line cleared
    s.type("fg\r");
    ASSERT_NO_FATAL_FAILURE(expect_back_paused(s));
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.type(" ");
    ASSERT_NO_FATAL_FAILURE(let_answers_arrive(s));
    expect_only_the_prompt(s);
}

}  // namespace
