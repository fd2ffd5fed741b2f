#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>

// The real game in a pseudo-terminal: start, play, the ways out, and the
// terminal as the shell gets it back.

namespace {

using namespace std::chrono_literals;

// The title, one player, difficulty Pathetic: play begins.
void start_play(terminal_session& s)
{
    ASSERT_TRUE(s.wait_for_text("Enter # of Players")) << s.screen_text();
    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Enter your choice:")) << s.screen_text();
    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
}

// The title, one player, Customize: the first prompt.
void reach_customize(terminal_session& s)
{
    ASSERT_TRUE(s.wait_for_text("Enter # of Players")) << s.screen_text();
    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Enter your choice:")) << s.screen_text();
    s.type("6");
    ASSERT_TRUE(s.wait_for_text("Max lasers you can fire (1-10): ")) << s.screen_text();
}

TEST(game_in_a_terminal, title_play_game_over_and_space_ends_with_status_0)
{
    terminal_session s;
    ASSERT_TRUE(s.wait_for_text("WELCOME TO GLYPHSTORM: VERSION 1.11")) << s.screen_text();
    EXPECT_EQ(s.row(1).substr(0, 44), "        WELCOME TO GLYPHSTORM: VERSION 1.11 ");
    EXPECT_TRUE(s.alternate_screen());

    ASSERT_NO_FATAL_FAILURE(start_play(s));
    EXPECT_FALSE(s.cursor_visible());
    EXPECT_FALSE(same_modes(s.slave_termios(), s.initial_termios())) << "raw keys during play";

    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.type("x");
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    expect_terminal_restored(s);
}

TEST(game_in_a_terminal, line_input_is_echoed_and_read)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(reach_customize(s));
    s.type("10 450 8 3");
    EXPECT_TRUE(s.wait_for_text("Max lasers you can fire (1-10): 10 450 8 3")) << s.screen_text();
    s.type(key_enter);
    EXPECT_TRUE(s.wait_until([&] { return separator_on_every_row(s); })) << s.screen_text();
}

TEST(game_in_a_terminal, waiting_for_a_key_sleeps_until_one_comes)
{
    terminal_session s;
    ASSERT_TRUE(s.wait_for_text("Enter # of Players"));
    const std::optional<bool> slept = sleeps_through(s, 500ms);
    if (!slept)
        GTEST_SKIP() << "no /proc here to tell whether the waiting game wakes";
    EXPECT_TRUE(*slept) << "the wait for a key wakes up";
}

struct terminal_kind {
    const char* what;
    std::map<std::string, std::optional<std::string>> environment;
    bool colour;
    bool utf8;
};

void PrintTo(const terminal_kind& param, std::ostream* out) { *out << param.what; }

class play_screen_on : public testing::TestWithParam<terminal_kind> {};

bool has_non_ascii(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

TEST_P(play_screen_on, colour_and_glyphs_suit_the_terminal)
{
    terminal_session s({.environment = GetParam().environment});
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    s.wait_until([&] { return has_non_ascii(s.screen_text()); }, GetParam().utf8 ? patience : 300ms);
    EXPECT_EQ(has_non_ascii(s.screen_text()), GetParam().utf8) << s.screen_text();
    EXPECT_EQ(s.cell_coloured(separator_column, 1), GetParam().colour);
}

INSTANTIATE_TEST_SUITE_P(
    terminals, play_screen_on,
    testing::Values(
        terminal_kind{"xterm_256color", {}, true, true},
        terminal_kind{"no_color_set", {{"NO_COLOR", "1"}}, false, true},
        terminal_kind{"no_color_empty", {{"NO_COLOR", ""}}, true, true},
        terminal_kind{"vt100_has_no_colour", {{"TERM", "vt100"}}, false, true},
        // The terminal database knows these, and for some the name alone
        // would not tell (mlterm); where it has no entry (foot, xterm-kitty
        // on older systems) the name does.
        terminal_kind{"mlterm", {{"TERM", "mlterm"}}, true, true},
        terminal_kind{"st_256color", {{"TERM", "st-256color"}}, true, true},
        terminal_kind{"xterm_kitty", {{"TERM", "xterm-kitty"}}, true, true},
        terminal_kind{"alacritty", {{"TERM", "alacritty"}}, true, true},
        terminal_kind{"foot", {{"TERM", "foot"}}, true, true},
        terminal_kind{"tmux_256color", {{"TERM", "tmux-256color"}}, true, true},
        terminal_kind{"screen_256color", {{"TERM", "screen-256color"}}, true, true},
        terminal_kind{"rxvt_unicode_256color", {{"TERM", "rxvt-unicode-256color"}}, true, true},
        terminal_kind{"linux", {{"TERM", "linux"}}, true, true},
        terminal_kind{"xterm", {{"TERM", "xterm"}}, true, true},
        terminal_kind{"vt220_has_no_colour", {{"TERM", "vt220"}}, false, true},
        terminal_kind{"no_color_over_the_database", {{"TERM", "mlterm"}, {"NO_COLOR", "1"}}, false, true},
        // COLORTERM speaks only for a terminal the database does not know.
        terminal_kind{
            "the_database_over_colorterm", {{"TERM", "vt100"}, {"COLORTERM", "truecolor"}}, false, true},
        terminal_kind{"colorterm_without_an_entry",
                      {{"TERM", "glyphstorm-unknown"}, {"COLORTERM", "truecolor"}},
                      true,
                      true},
        terminal_kind{"no_entry_and_no_colour_name", {{"TERM", "glyphstorm-unknown"}}, false, true},
        terminal_kind{"no_entry_but_an_xterm_name", {{"TERM", "xterm-glyphstorm-test"}}, true, true},
        // A database that is not where it is said to be, or has no entry, costs
        // the colour at most.
        terminal_kind{"terminfo_pointing_nowhere",
                      {{"TERM", "xterm-glyphstorm-test"},
                       {"TERMINFO", "/nonexistent/glyphstorm-terminfo"},
                       {"TERMINFO_DIRS", "/nonexistent/glyphstorm-terminfo"}},
                      true,
                      true},
        terminal_kind{"ascii_locale", {{"LANG", "C"}}, true, false}),
    [](const testing::TestParamInfo<terminal_kind>& param) { return std::string(param.param.what); });

struct way_out {
    const char* what;
    std::function<void(terminal_session&)> act;
    int signal;
};

void PrintTo(const way_out& param, std::ostream* out) { *out << param.what; }

class killed_during_play : public testing::TestWithParam<way_out> {};

std::function<void(terminal_session&)> sends(int number)
{
    return [number](terminal_session& s) { s.signal(number); };
}

TEST_P(killed_during_play, dies_of_the_signal_with_the_terminal_restored)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    GetParam().act(s);
    EXPECT_EQ(s.wait_exit(), killed_by(GetParam().signal)) << s.screen_text();
    expect_terminal_restored(s);
}

INSTANTIATE_TEST_SUITE_P(
    signals, killed_during_play,
    testing::Values(way_out{"ctrl_c", [](terminal_session& s) { s.type(key_ctrl_c); }, SIGINT},
                    way_out{"ctrl_backslash", [](terminal_session& s) { s.type("\x1c"); }, SIGQUIT},
                    way_out{"sigterm", sends(SIGTERM), SIGTERM}, way_out{"sighup", sends(SIGHUP), SIGHUP},
                    way_out{"sigabrt", sends(SIGABRT), SIGABRT},
                    // Nothing in the game sends these, and each ends a program that does not catch it.
                    way_out{"sigusr1", sends(SIGUSR1), SIGUSR1}, way_out{"sigusr2", sends(SIGUSR2), SIGUSR2},
                    way_out{"sigalrm", sends(SIGALRM), SIGALRM},
                    way_out{"sigvtalrm", sends(SIGVTALRM), SIGVTALRM},
                    way_out{"sigprof", sends(SIGPROF), SIGPROF}, way_out{"sigxcpu", sends(SIGXCPU), SIGXCPU}),
    [](const testing::TestParamInfo<way_out>& param) { return std::string(param.param.what); });

// A terminal that has gone is not waited for: the game ends at once, by
// the end of its input or by the SIGHUP a shell passes on.
struct hang_up_case {
    const char* what;
    bool sighup;
    exit_status status;
};

void PrintTo(const hang_up_case& param, std::ostream* out) { *out << param.what; }

class hung_up_during_play : public testing::TestWithParam<hang_up_case> {};

TEST_P(hung_up_during_play, ends_the_game_at_once)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    watch(s, 300ms);
    const auto gone = std::chrono::steady_clock::now();
    s.hang_up();
    if (GetParam().sighup)
        s.signal(SIGHUP);
    EXPECT_EQ(s.wait_exit(), GetParam().status);
    EXPECT_LT(std::chrono::steady_clock::now() - gone, scaled(500ms));
}

INSTANTIATE_TEST_SUITE_P(hang_ups, hung_up_during_play,
                         testing::Values(hang_up_case{"terminal_gone", false, exited_with(0)},
                                         hang_up_case{"terminal_gone_and_sighup", true, killed_by(SIGHUP)}),
                         [](const testing::TestParamInfo<hang_up_case>& param) {
                             return std::string(param.param.what);
                         });

// A terminal not heard from yet is waited for a second at most from the
// game's first request, so Ctrl+C soon after play begins on one that never
// answers ends the game within little more than that.
TEST(game_in_a_terminal, ctrl_c_soon_into_play_on_a_terminal_that_never_answers_ends_within_a_second)
{
    terminal_session s({.answers = false});
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    watch(s, 300ms);
    const auto pressed = std::chrono::steady_clock::now();
    s.type(key_ctrl_c);
    EXPECT_EQ(s.wait_exit(), killed_by(SIGINT));
    // The second is the game's own wait; what it takes beyond is the machine's.
    EXPECT_LE(std::chrono::steady_clock::now() - pressed, 1s + scaled(200ms));
    expect_terminal_restored(s);
}

// Ctrl+Z throws away what was typed just before it, a key the game has been
// told of among it: the read finds nothing, and the game still stops.
TEST(game_in_a_terminal, ctrl_z_right_after_a_key_stops_the_game)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    for (int stop = 0; stop < 5; ++stop) {
        s.type(std::string(key_right) + std::string(key_ctrl_z));
        ASSERT_TRUE(s.wait_stopped(1s)) << s.screen_text();
        s.resume();
        ASSERT_TRUE(s.wait_until([&] { return shows_pause_mark(s) && separator_on_every_row(s); }))
            << s.screen_text();
        s.type(key_left);
        ASSERT_TRUE(s.wait_until([&] { return !shows_pause_mark(s); })) << s.screen_text();
    }
}

TEST(game_in_a_terminal, a_terminal_that_stops_reading_still_ends_at_once_on_sigterm)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.hold_output(true);
    // Every 7 lists the table again: far more than the terminal's buffer holds.
    s.type(std::string(2000, '7'));
    watch(s, 500ms);
    ASSERT_EQ(s.status(), exit_status{});

    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(1s), killed_by(SIGTERM));
    // What the terminal had not read was dropped, so the game's screen was left all the same.
    s.hold_output(false);
    s.settle();
    expect_terminal_restored(s);
}

// Keys typed for the game that it has not read yet must not reach the shell
// once an ending signal has ended it.
TEST(game_in_a_terminal, keys_typed_ahead_of_an_ending_signal_never_reach_the_shell)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    s.signal(SIGSTOP);
    ASSERT_TRUE(s.wait_stopped()) << s.screen_text();
    s.type("ls\r");
    // An answer to the game's last request may wait with them.
    ASSERT_TRUE(s.wait_until([&] { return s.keys_unread() >= 3; })) << s.keys_unread();
    s.signal(SIGTERM);
    s.resume();
    EXPECT_EQ(s.wait_exit(), killed_by(SIGTERM));
    EXPECT_EQ(s.keys_unread(), 0) << "typed ahead, left for the shell";
    expect_terminal_restored(s);
}

TEST(game_in_a_terminal, a_save_over_the_file_size_limit_fails_with_its_line_and_the_game_goes_on)
{
    // Player 1's 0 beats the last entry, so the game saves.
    scratch_directory folder;
    folder.write_file("highscor.sco", "Bo\r\n100\r\nCy\r\n50\r\nDi\r\n-1\r\n");
    terminal_session s({.directory = folder.path(), .file_size_limit = 0});
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    s.type("q");
    ASSERT_NO_FATAL_FAILURE(type_line(s, "enter your name for the high score list: ", "Zed"));
    // The note names the table by its full path, and says why; it runs on
    // past the row's end.
    const std::string note = "(The high scores could not be saved in " + folder.path() +
                             "/highscor.sco: " + std::strerror(EFBIG) + ".)";
    EXPECT_TRUE(s.wait_until([&] {
        std::string text = s.screen_text();
        std::erase(text, '\n');
        return text.find(note) != std::string::npos;
    })) << s.screen_text();
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.status() << '\n' << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    expect_terminal_restored(s);
}

struct unusable_terminal {
    const char* what;
    session_options options;
    const char* message;
};

void PrintTo(const unusable_terminal& param, std::ostream* out) { *out << param.what; }

class refused_at_start : public testing::TestWithParam<unusable_terminal> {};

TEST_P(refused_at_start, leaves_one_line_on_stderr_and_draws_nothing)
{
    session_options options = GetParam().options;
    options.capture_stderr = true;
    terminal_session s(options);
    expect_refused(s, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    terminals, refused_at_start,
    testing::Values(
        unusable_terminal{
            "stdin_not_a_terminal", {.stdin_from_null = true}, "standard input is not a terminal"},
        unusable_terminal{
            "stdout_not_a_terminal", {.stdout_to_null = true}, "standard output is not a terminal"},
        unusable_terminal{"term_dumb", {.environment = {{"TERM", "dumb"}}}, "cannot place the cursor"},
        unusable_terminal{"term_empty", {.environment = {{"TERM", ""}}}, "cannot place the cursor"},
        unusable_terminal{
            "term_unset", {.environment = {{"TERM", std::nullopt}}}, "cannot place the cursor"}),
    [](const testing::TestParamInfo<unusable_terminal>& param) { return std::string(param.param.what); });

// The test acts as the shell: it sees the game stop, looks at the terminal,
// and continues the game as fg would.
struct stop_case {
    const char* what;
    std::function<void(terminal_session&)> stop;
    std::function<void(terminal_session&)> while_stopped;
};

void PrintTo(const stop_case& param, std::ostream* out) { *out << param.what; }

class stopped_during_play : public testing::TestWithParam<stop_case> {};

TEST_P(stopped_during_play, takes_the_terminal_again_when_continued)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    GetParam().stop(s);
    ASSERT_TRUE(s.wait_stopped()) << s.screen_text();
    s.settle();
    GetParam().while_stopped(s);
    s.resume();

    EXPECT_TRUE(s.wait_until([&] { return s.alternate_screen() && separator_on_every_row(s); }))
        << s.screen_text();
    EXPECT_FALSE(s.cursor_visible());
    EXPECT_TRUE(s.wait_until([&] { return !same_modes(s.slave_termios(), s.initial_termios()); }))
        << "raw keys again";
    ASSERT_NO_FATAL_FAILURE(expect_back_paused(s));
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0));
    expect_terminal_restored(s);
}

INSTANTIATE_TEST_SUITE_P(
    stops, stopped_during_play,
    testing::Values(
        // The shell's view while the game is stopped: its own modes, its own screen.
        stop_case{"ctrl_z", [](terminal_session& s) { s.type(key_ctrl_z); }, expect_terminal_restored},
        // A stop the game cannot see; the shell puts its own modes back meanwhile.
        stop_case{"sigstop", [](terminal_session& s) { s.signal(SIGSTOP); },
                  [](terminal_session& s) { s.set_slave_termios(s.initial_termios()); }}),
    [](const testing::TestParamInfo<stop_case>& param) { return std::string(param.param.what); });

TEST(game_in_a_terminal, ctrl_z_at_a_line_prompt_comes_back_to_echoed_lines)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(reach_customize(s));
    s.type(key_ctrl_z);
    ASSERT_TRUE(s.wait_stopped()) << s.screen_text();
    s.settle();
    expect_terminal_restored(s);
    s.resume();

    // Shown again once the game has the terminal back.
    ASSERT_TRUE(s.wait_for_text("Max lasers you can fire (1-10): ")) << s.screen_text();
    s.type("10 450 8 3");
    EXPECT_TRUE(s.wait_for_text("(1-10): 10 450 8 3")) << s.screen_text();
    s.type(key_enter);
    EXPECT_TRUE(s.wait_until([&] { return separator_on_every_row(s); })) << s.screen_text();
}

struct small_window_answer {
    const char* what;
    std::function<void(terminal_session&)> act;
};

void PrintTo(const small_window_answer& param, std::ostream* out) { *out << param.what; }

class too_small_at_start : public testing::TestWithParam<small_window_answer> {};

TEST_P(too_small_at_start, names_both_sizes_and_waits)
{
    terminal_session s({.columns = 80, .rows = 23});
    ASSERT_TRUE(s.wait_for_text("80x24")) << s.screen_text();
    EXPECT_TRUE(s.screen_contains("80x23")) << s.screen_text();
    s.wait_exit(200ms);
    EXPECT_EQ(s.status(), exit_status{}) << "waits for a larger window";
    EXPECT_FALSE(s.screen_contains("WELCOME"));
    GetParam().act(s);
}

INSTANTIATE_TEST_SUITE_P(
    answers, too_small_at_start,
    testing::Values(small_window_answer{"enlarged_goes_on_to_the_title",
                                        [](terminal_session& s) {
                                            s.resize(80, 25);
                                            EXPECT_TRUE(s.wait_for_text("WELCOME TO GLYPHSTORM"))
                                                << s.screen_text();
                                            EXPECT_FALSE(s.screen_contains("80x23"));
                                        }},
                    small_window_answer{"q_ends_with_status_0",
                                        [](terminal_session& s) {
                                            s.type("q");
                                            EXPECT_EQ(s.wait_exit(), exited_with(0));
                                            expect_terminal_restored(s);
                                        }}),
    [](const testing::TestParamInfo<small_window_answer>& param) { return std::string(param.param.what); });

// As after su or sudo -u: the terminal is root's, and only the descriptors
// the game inherits reach it.
TEST(game_in_a_terminal, another_user_on_an_inherited_terminal_plays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can start the game as another user";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs setpriv (util-linux) to start the game as another user";
    terminal_session s(
        {.program = "/usr/bin/setpriv",
         .arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", GLYPHSTORM_BINARY}});
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    expect_terminal_restored(s);
}

TEST(game_in_a_terminal, window_made_small_during_play_holds_until_it_is_large_again)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    s.resize(70, 25);
    ASSERT_TRUE(s.wait_for_text("70x25")) << s.screen_text();
    s.resize(80, 25);
    ASSERT_NO_FATAL_FAILURE(expect_back_paused(s));
}

// Nothing takes keys while the notice stands, and the terminal's own input
// buffer holds a few kilobytes: a game that stopped reading would keep
// Ctrl+C, which the terminal turns into its signal only as it reads it,
// from the game until the window is enlarged.
TEST(game_in_a_terminal, ctrl_c_after_a_paste_at_the_small_window_notice_ends_the_game)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    s.resize(70, 25);
    ASSERT_TRUE(s.wait_for_text("70x25")) << s.screen_text();
    s.type(std::string(100 * 1024, 'x'));
    const auto typed = std::chrono::steady_clock::now();
    s.type(key_ctrl_c);
    EXPECT_EQ(s.wait_exit(), killed_by(SIGINT)) << s.screen_text();
    EXPECT_LT(std::chrono::steady_clock::now() - typed, 2s);
    expect_terminal_restored(s);
}

}  // namespace
