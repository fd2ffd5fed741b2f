/*
 * Checks the terminal driver against small /bin/sh scripts instead of the game, so a failing game
 * test can be blamed on the right side. Each test builds its options through script() or by hand,
 * drives the session with keys, signals, resizes or held output, and then reads back the emulated
 * screen, the exit status, the terminal modes or the scheduling. Screen checks follow a wait that
 * has read the output they depend on.
 */
#include "e2e/terminal_driver.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>

// The driver itself, on a plain shell script, so that a fault in the game's
// tests can be told apart from a fault in the driver.

namespace {

using namespace std::chrono_literals;

session_options script(const std::string& commands)
{
    return {.program = "/bin/sh", .arguments = {"-c", commands}};
}

TEST(terminal_driver, output_lands_on_the_emulated_screen)
{
    // The script writes two lines, then moves to row 5, column 10 and writes "placed" plus a
    // two-byte é. It blocks on read until Enter, then hides the cursor and enters the alternate
    // screen. The closing sleep keeps the program alive while those states are checked.
    terminal_session s(script("printf 'first\\nsecond\\033[5;10Hplaced\\303\\251'; read line; "
                              "printf '\\033[?25l\\033[?1049h'; sleep 5"));
    ASSERT_TRUE(s.wait_for_text("placed\xc3\xa9")) << s.screen_text();
    // Rows are padded with spaces to the full width, so "first" is followed by a space.
    EXPECT_EQ(s.row(1).substr(0, 6), "first ");
    EXPECT_EQ(s.row(2).substr(0, 6), "second");
    EXPECT_EQ(s.cell(10, 5), "p");
    // "placed" fills columns 10 to 15, so é lands in column 16 and comes back as its UTF-8 bytes.
    EXPECT_EQ(s.cell(16, 5), "\xc3\xa9");
    EXPECT_EQ(s.row(1).size(), 80u);
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_FALSE(s.alternate_screen());

    s.type(key_enter);
    ASSERT_TRUE(s.wait_until([&] { return s.alternate_screen(); }));
    EXPECT_FALSE(s.cursor_visible());
    EXPECT_FALSE(s.screen_contains("first"));
}

TEST(terminal_driver, typed_keys_reach_the_program)
{
    terminal_session s(script("read line; echo \"got [$line]\""));
    s.type("abc");
    s.type(key_enter);
    EXPECT_TRUE(s.wait_for_text("got [abc]")) << s.screen_text();
    EXPECT_EQ(s.wait_exit(), exited_with(0));
}

TEST(terminal_driver, exit_codes_and_signals_are_told_apart)
{
    EXPECT_EQ(terminal_session(script("exit 3")).wait_exit(), exited_with(3));
    EXPECT_EQ(terminal_session(script("kill -TERM $$")).wait_exit(), killed_by(SIGTERM));

    terminal_session waiting(script("sleep 5"));
    // When the time runs out, wait_exit returns the default status, which is running.
    EXPECT_EQ(waiting.wait_exit(100ms), exit_status{});
    waiting.signal(SIGHUP);
    EXPECT_EQ(waiting.wait_exit(), killed_by(SIGHUP));
}

TEST(terminal_driver, a_wait_for_text_that_never_comes_ends)
{
    terminal_session running(script("sleep 5"));
    EXPECT_FALSE(running.wait_for_text("never", 100ms));
    terminal_session ended(script("echo done"));
    const auto start = std::chrono::steady_clock::now();
    // The program ends at once, so the wait must give up as soon as it sees the end, well before
    // its full patience.
    EXPECT_FALSE(ended.wait_for_text("never"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(1s)) << "gave up only at the time limit";
}

TEST(terminal_driver, the_terminal_answers_the_programs_queries)
{
    terminal_session s(
        script("stty -echo -icanon min 1; printf '\\033[3;7H\\033[6n'; head -c 6 | od -An -c"));
    EXPECT_TRUE(s.wait_for_text("033   [   3   ;   7   R")) << s.screen_text();
}

TEST(terminal_driver, a_resize_reaches_the_program)
{
    terminal_session s(script("read line; stty size"));
    // The resize comes before Enter, so stty reports the new size as "rows columns".
    s.resize(100, 30);
    s.type(key_enter);
    EXPECT_TRUE(s.wait_for_text("30 100")) << s.screen_text();
    EXPECT_EQ(s.row(30).size(), 100u);
}

TEST(terminal_driver, ctrl_z_stops_the_program_until_it_is_continued)
{
    terminal_session s(script("read line; echo \"back [$line]\""));
    // Ctrl+Z must stop the program while read is still waiting for input. After resume, the same
    // read takes the typed line.
    s.type(key_ctrl_z);
    ASSERT_TRUE(s.wait_stopped());
    s.resume();
    s.type("x\r");
    EXPECT_TRUE(s.wait_for_text("back [x]")) << s.screen_text();
    EXPECT_EQ(s.wait_exit(), exited_with(0));
}

TEST(terminal_driver, modes_left_changed_are_seen)
{
    // The script saves the modes, switches to raw and puts them back, so the final modes must
    // equal the initial ones. The untidy script below leaves raw mode behind.
    terminal_session tidy(script("saved=$(stty -g); stty raw -echo; stty \"$saved\""));
    EXPECT_EQ(tidy.wait_exit(), exited_with(0));
    EXPECT_TRUE(same_modes(tidy.slave_termios(), tidy.initial_termios()))
        << describe_modes(tidy.slave_termios()) << "\n"
        << describe_modes(tidy.initial_termios());

    terminal_session untidy(script("stty raw -echo"));
    EXPECT_EQ(untidy.wait_exit(), exited_with(0));
    EXPECT_FALSE(same_modes(untidy.slave_termios(), untidy.initial_termios()));
}

TEST(terminal_driver, environment_directory_and_standard_streams_are_chosen)
{
    scratch_directory folder;
    folder.write_file("planted", "seed");
    // HOME is removed, so ${HOME+home} expands to nothing, while NO_COLOR=1 replaces "none". The
    // row therefore reads "xterm-256color C.UTF-8 1" and ends in padding.
    terminal_session s(
        {.program = "/bin/sh",
         .arguments = {"-c", "echo \"$TERM $LANG ${NO_COLOR-none} ${HOME+home}\"; cat planted; "
                             "echo out > made; echo oops >&2; test -t 0 || echo no-terminal"},
         .directory = folder.path(),
         .environment = {{"NO_COLOR", "1"}, {"HOME", std::nullopt}},
         .stdin_from_null = true,
         .capture_stderr = true});
    EXPECT_EQ(s.wait_exit(), exited_with(0));
    EXPECT_EQ(s.row(1).substr(0, 30), "xterm-256color C.UTF-8 1      ") << s.screen_text();
    EXPECT_TRUE(s.screen_contains("seed"));
    EXPECT_TRUE(s.screen_contains("no-terminal"));
    EXPECT_FALSE(s.screen_contains("oops"));
    EXPECT_EQ(s.error_output(), "oops\n");
    EXPECT_EQ(folder.read_file("made"), "out\n");
}

TEST(terminal_driver, held_output_makes_the_program_wait_until_it_is_read)
{
    // 200000 bytes is more than the pseudo-terminal holds unread, so the writes block while output
    // is held. The program cannot exit within 500 ms.
    terminal_session s(script("head -c 200000 /dev/zero | tr '\\0' x; echo done"));
    s.hold_output(true);
    EXPECT_EQ(s.wait_exit(500ms), exit_status{}) << "the writes wait for room";
    s.hold_output(false);
    EXPECT_TRUE(s.wait_for_text("done")) << s.screen_text();
    EXPECT_EQ(s.wait_exit(), exited_with(0));
}

TEST(terminal_driver, a_file_size_limit_reaches_the_program)
{
    // ulimit counts in blocks of 512 bytes.
    terminal_session s(
        {.program = "/bin/sh", .arguments = {"-c", "echo \"limit $(ulimit -f)\""}, .file_size_limit = 1024});
    EXPECT_EQ(s.wait_exit(), exited_with(0));
    // A limit of 1024 bytes in 512-byte blocks reads as 2.
    EXPECT_TRUE(s.screen_contains("limit 2")) << s.screen_text();
}

// What the tests of the game's waits read: a program blocked in one wait is
// asleep and stays off the processor; one that wakes again and again, or
// never waits, shows it.
TEST(terminal_driver, scheduling_tells_a_program_in_one_wait_from_one_that_wakes_or_spins)
{
    if (!std::filesystem::exists("/proc/self/status"))
        GTEST_SKIP() << "no /proc here to read how a program is scheduled";
    auto asleep = [](const terminal_session& s) {
        const std::optional<scheduling> now = s.scheduling_now();
        return now && now->asleep;
    };

    terminal_session waiting(script("read line"));
    ASSERT_TRUE(waiting.wait_until([&] { return asleep(waiting); }));
    const std::optional<scheduling> before = waiting.scheduling_now();
    // The program never exits on its own, so this wait only lets 200 ms pass while output is still
    // read.
    waiting.wait_exit(200ms);
    const std::optional<scheduling> after = waiting.scheduling_now();
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(after->asleep);
    EXPECT_EQ(after->switches, before->switches);

    // The measured process is the shell. It sleeps in a wait on each short-lived sleep child and
    // wakes when that child ends, so its switch count keeps rising.
    terminal_session waking(script("while :; do sleep 0.02; done"));
    std::optional<scheduling> first;
    ASSERT_TRUE(waking.wait_until([&] { return (first = waking.scheduling_now()).has_value(); }));
    EXPECT_TRUE(waking.wait_until([&] {
        const std::optional<scheduling> now = waking.scheduling_now();
        return now && now->switches > first->switches;
    }));

    terminal_session spinning(script("while :; do :; done"));
    // A busy loop is never found asleep within 200 ms.
    EXPECT_FALSE(spinning.wait_until([&] { return asleep(spinning); }, 200ms));
}

}  // namespace
