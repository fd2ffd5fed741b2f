#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

// The real game on a terminal that reads slowly, or has stopped reading:
// the screen stays close behind the game, memory stays bounded, and every
// way out puts the terminal back.

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

bool paused_mark_shown(const terminal_session& s) { return text_at(s, 62, 10, 6) == "Paused"; }

void quit_with_q_and_space(terminal_session& s)
{
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
}

TEST(slow_terminal, at_240_bytes_a_second_the_screen_stays_within_a_second_of_play)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("6");
    // A tick every 30 ms, as at the fastest preset, with one enemy so that the ship lives.
    ASSERT_NO_FATAL_FAILURE(type_line(s, "Max lasers you can fire (1-10): ", "1 470 1 0"));
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    s.read_slowly(240);
    watch(s, 8s);

    const auto pressed = steady::now();
    s.type("p");
    ASSERT_TRUE(s.wait_until([&] { return paused_mark_shown(s); }, 20s)) << s.screen_text();
    EXPECT_LT(steady::now() - pressed, scaled(1500ms)) << "the screen lags behind the game";

    s.read_slowly(0);
    ASSERT_NO_FATAL_FAILURE(quit_with_q_and_space(s));
    expect_terminal_restored(s);
}

// What the terminal has not read yet, in the time it takes to read it: how
// far its screen is behind the game.
std::chrono::milliseconds behind(const terminal_session& s, long long bytes_per_second)
{
    return std::chrono::milliseconds{s.output_unread() * 1000LL / bytes_per_second};
}

// The fastest pace on a link of 240 bytes a second, read by a terminal
// that answers as xterm does, the player firing and steering all along,
// with one enemy, so that the ship lives: the game makes several times
// what the link carries. The first frames go before the game has heard
// how slow the link is; from then on the screen stays within a second of
// the game, and is so when the link clears.
TEST(slow_terminal, at_240_bytes_a_second_busy_play_stays_within_a_second_of_the_game)
{
    terminal_session s({.attributes_answer = std::string(xterm_attributes_answer)});
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("6");
    ASSERT_NO_FATAL_FAILURE(type_line(s, "Max lasers you can fire (1-10): ", "10 470 1 0"));
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    s.read_slowly(240);
    const auto play = [&](std::chrono::milliseconds time, const std::function<void()>& after_each) {
        for (std::chrono::milliseconds played{0}; played < time; played += 100ms) {
            s.type(key_up);
            s.type(played % 4000ms < 2000ms ? key_right : key_left);
            watch(s, 100ms);
            after_each();
        }
    };
    play(5s, [] {});
    std::chrono::milliseconds worst{0};
    play(10s, [&] { worst = std::max(worst, behind(s, 240)); });
    EXPECT_LE(worst, 1s);
    EXPECT_LE(behind(s, 240), 1s) << "as the link clears";
    s.read_slowly(0);
    ASSERT_TRUE(s.wait_until([&] { return separator_on_every_row(s); })) << "still playing\n"
                                                                         << s.screen_text();
}

// Held from the start, the terminal answers nothing, so the game cannot
// tell how far behind it is, and its buffer fills: every 7 lists the table
// again. Then play.
void fill_a_terminal_that_reads_nothing(terminal_session& s)
{
    s.hold_output(true);
    s.type("1");
    s.type(std::string(2000, '7'));
    s.type("1");
    watch(s, 500ms);
}

struct way_out {
    const char* what;
    std::function<void(terminal_session&)> leave;
    exit_status status;
};

void PrintTo(const way_out& param, std::ostream* out) { *out << param.what; }

class on_a_terminal_that_reads_nothing : public testing::TestWithParam<way_out> {};

TEST_P(on_a_terminal_that_reads_nothing, the_game_ends_and_the_terminal_comes_back_whole)
{
    terminal_session s;
    fill_a_terminal_that_reads_nothing(s);
    ASSERT_EQ(s.status(), exit_status{});
    GetParam().leave(s);
    EXPECT_EQ(s.wait_exit(6s), GetParam().status);
    s.hold_output(false);
    s.settle();
    expect_terminal_restored(s);
}

INSTANTIATE_TEST_SUITE_P(
    ways_out, on_a_terminal_that_reads_nothing,
    testing::Values(way_out{"q_and_space",
                            [](terminal_session& s) {
                                s.type("q");
                                watch(s, 300ms);
                                s.type(" ");
                            },
                            exited_with(0)},
                    way_out{"sigint", [](terminal_session& s) { s.signal(SIGINT); }, killed_by(SIGINT)}),
    [](const testing::TestParamInfo<way_out>& param) { return std::string(param.param.what); });

// The options for a session whose memory is measured: freed memory goes
// back at once even under AddressSanitizer.
session_options measured()
{
    std::string asan = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    if (const char* given = std::getenv("ASAN_OPTIONS"); given && *given)
        asan = std::string(given) + ':' + asan;
    return {.environment = {{"ASAN_OPTIONS", asan}}};
}

// Bad keys at the difficulty question while the terminal reads nothing;
// the game's peak memory once it has taken them all.
std::optional<long> peak_after_bad_keys(std::size_t count)
{
    terminal_session s(measured());
    choose_players(s, "1");
    s.hold_output(true);
    constexpr std::size_t piece = 16 * 1024;
    for (std::size_t typed = 0; typed < count; typed += piece)
        s.type(std::string(piece, 'x'));
    EXPECT_TRUE(s.wait_until([&] { return s.keys_unread() == 0; }, 20s)) << "the game stopped taking keys";
    watch(s, 300ms);
    const std::optional<long> peak = s.peak_memory_kb();

    s.hold_output(false);
    EXPECT_TRUE(
        s.wait_until([&] { return s.row(25).starts_with("Not a valid option, choose again: "); }, 20s))
        << s.screen_text();
    s.type("1");
    EXPECT_TRUE(s.wait_until([&] { return separator_on_every_row(s); })) << s.screen_text();
    return peak;
}

// Each bad key costs the game 36 bytes of text to show, so four times the
// keys would cost megabytes more if any of it piled up.
TEST(slow_terminal, bad_keys_at_the_menu_cost_no_memory_while_the_terminal_reads_nothing)
{
    const std::optional<long> quarter = peak_after_bad_keys(32 * 1024);
    const std::optional<long> whole = peak_after_bad_keys(128 * 1024);
    if (!quarter || !whole)
        GTEST_SKIP() << "this system does not tell a program's peak memory (no /proc/<pid>/status)";
    EXPECT_LT(*whole, *quarter + 1024) << "kilobytes at the peak, after 128 KB and after 32 KB of keys";
}

}  // namespace
