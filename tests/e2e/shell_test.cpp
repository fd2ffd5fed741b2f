#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"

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

session_options far_away(std::chrono::milliseconds delay)
{
    return {.answer_delay = delay, .interactive_shell = true};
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

struct way_out {
    const char* what;
    std::function<void(terminal_session&)> leave;
};

struct way_out_case {
    way_out way;
    std::chrono::milliseconds delay;
};

void PrintTo(const way_out_case& c, std::ostream* out)
{
    *out << c.way.what << ' ' << c.delay.count() << " ms";
}

class from_a_shell : public testing::TestWithParam<way_out_case> {};

TEST_P(from_a_shell, no_answer_is_left_at_the_prompt)
{
    terminal_session s(far_away(GetParam().delay));
    ASSERT_NO_FATAL_FAILURE(start_from_the_shell(s));
    GetParam().way.leave(s);
    ASSERT_NO_FATAL_FAILURE(let_answers_arrive(s));
    expect_only_the_prompt(s);
}

const way_out ways_out[] = {
    {"q_and_space",
     [](terminal_session& s) {
         s.type("q");
         ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
         s.type(" ");
     }},
    {"ctrl_c", [](terminal_session& s) { s.type(key_ctrl_c); }},
    {"sigterm", [](terminal_session& s) { s.signal(SIGTERM); }},
    {"ctrl_z_and_fg",
     [](terminal_session& s) {
         s.type(key_ctrl_z);
         ASSERT_TRUE(s.wait_stopped()) << s.screen_text();
         ASSERT_NO_FATAL_FAILURE(let_answers_arrive(s));
         EXPECT_EQ(s.cursor_line(), shell_prompt) << s.screen_text();
         s.type("fg\r");
         ASSERT_NO_FATAL_FAILURE(expect_back_paused(s));
         s.type("q");
         ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
         s.type(" ");
     }},
};

std::vector<way_out_case> way_out_cases()
{
    std::vector<way_out_case> cases;
    for (const auto delay : {100ms, 600ms})
        for (const way_out& way : ways_out)
            cases.push_back({way, delay});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(answers_late, from_a_shell, testing::ValuesIn(way_out_cases()),
                         [](const testing::TestParamInfo<way_out_case>& c) {
                             return std::string(c.param.way.what) + '_' +
                                    std::to_string(c.param.delay.count()) + "_ms";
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
