#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"
#include "e2e/wine_steps.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The game built for Windows, played under Wine and killed with SIGKILL at
// random moments of its save, round after round: once the next game has
// loaded the table, it is the old one or the new one every time, and the
// folder holds nothing but the table and its lock. The game is the build
// whose save hook makes a file as the save starts (save_start_signal.cpp).
// tools/windows/save_kills runs it, a few at once; SAVE_KILL_GAME names the
// game, SAVE_KILL_ROUNDS and SAVE_KILL_SEED the rounds and their offsets.
// With SAVE_KILL_HELD set, the game holds its table open as the save
// starts, as another program would: then ReplaceFileW, which is not one
// step, takes the table's place, and Wine moves the old table aside under
// a name of its own (rf*.tmp), which a kill in between leaves there. Those
// are counted, not failed.

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// A table every game beats, twice.
const std::string old_table = "Bo\r\n-2000000000\r\nCy\r\n-2000000001\r\nDi\r\n-2000000002\r\n";
const std::string new_table = "Ann\r\n0\r\nBea\r\n0\r\nBo\r\n-2000000000\r\n";

std::string setting(const char* name, const char* otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : otherwise;
}

// The game holds its table open as the save starts.
bool held() { return !setting("SAVE_KILL_HELD", "").empty(); }

// What the folder holds, by name.
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Watches the folder of the save's start and the game's own folder.
class save_watch {
public:
    save_watch(const std::string& signal_folder, const std::string& game_folder)
        : fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        started_watch = inotify_add_watch(fd, signal_folder.c_str(), IN_CREATE);
        game_watch = inotify_add_watch(fd, game_folder.c_str(), IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
    }
    ~save_watch() { ::close(fd); }
    save_watch(const save_watch&) = delete;
    save_watch& operator=(const save_watch&) = delete;

    // Takes the events that have come, waiting up to `wait` for the first.
    void take(std::chrono::milliseconds wait)
    {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0)
            return;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len > 0 ? event->name : "";
                const auto now = clock_type::now();
                if (event->wd == started_watch && !started)
                    started = now;
                if (event->wd == game_watch && name == "highscor.sco") {
                    if ((event->mask & IN_MOVED_TO) != 0 && !table_moved_in)
                        table_moved_in = now;
                    if ((event->mask & (IN_MOVED_FROM | IN_DELETE)) != 0 && !table_gone)
                        table_gone = now;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    std::optional<clock_type::time_point> started;
    std::optional<clock_type::time_point> table_moved_in;  // the new table took the name
    std::optional<clock_type::time_point> table_gone;      // the name stood empty from then on, for a while

private:
    int fd;
    int started_watch;
    int game_watch;
};

// Wine keeps files of its own in the home folder: it is the signals' folder,
// so that the game's folder holds only what the game makes.
session_options wine_game(const std::string& game, const std::string& folder, const std::string& signals,
                          bool signalling)
{
    session_options options{.program = WINE_RUNNER, .arguments = {game}, .directory = folder};
    options.environment = {{"DISPLAY", std::nullopt}, {"HOME", signals}};
    if (signalling)
        options.environment["GLYPHSTORM_SAVE_STARTED"] = "Z:" + signals + "/started";
    if (signalling && held())
        options.environment["GLYPHSTORM_SAVE_HOLDS_TABLE"] = "1";
    return options;
}

// What ReplaceFileW under Wine leaves of the old table when killed.
bool set_aside(const std::string& name) { return name.starts_with("rf") && name.ends_with(".tmp"); }

// From the title to the second name typed, as a player quits at once.
void play_to_the_save(terminal_session& s)
{
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ", wine_patience)) << s.screen_text();
    ASSERT_TRUE(wine_reads_keys(s)) << describe_modes(s.slave_termios());
    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Enter your choice: ", wine_step)) << s.screen_text();
    s.type("3");
    ASSERT_TRUE(s.wait_until([&] { return separator_on_every_row(s); }, wine_step)) << s.screen_text();
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Congrats player 1, enter your name for the high score list: ", wine_step))
        << s.screen_text();
    s.type("Ann\r");
    ASSERT_TRUE(s.wait_for_text("Congrats player 2, enter your name for the high score list: ", wine_step))
        << s.screen_text();
    s.type("Bea\r");
}

struct round_outcome {
    bool killed_after_the_move = false;  // the new table had its name when the kill came
    bool table_gone = false;             // the table's name stood empty at some moment
    bool table_missing = false;          // after the kill
    bool temporary_left = false;         // after the kill
    std::string table;                   // once the next game has loaded it
    std::vector<std::string> strays;     // files the folder should not hold
    bool old_set_aside = false;          // the old table under a name of Wine's
    double span_ms = 0;                  // a save not killed: from its start to the new table in place
    double gap_ms = 0;                   // and how long the name stood empty before
};

// One game to its save, killed `offset` after the save starts (none: it is
// let finish), then the next game's load.
void one_round(const std::string& game, std::optional<std::chrono::microseconds> offset, round_outcome& out)
{
    scratch_directory folder;
    scratch_directory signals;
    folder.write_file("highscor.sco", old_table);
    save_watch watch(signals.path(), folder.path());
    {
        terminal_session s(wine_game(game, folder.path(), signals.path(), true));
        ASSERT_NO_FATAL_FAILURE(play_to_the_save(s));
        const auto deadline = clock_type::now() + scaled(wine_step);
        while (!watch.started && clock_type::now() < deadline)
            watch.take(100ms);
        ASSERT_TRUE(watch.started) << "the save never started\n" << s.screen_text();
        if (offset) {
            // With the table held, the moment counts from the old table's
            // move aside, the start of ReplaceFileW's steps.
            auto from = *watch.started;
            if (held()) {
                while (!watch.table_gone && clock_type::now() < deadline)
                    watch.take(0ms);
                ASSERT_TRUE(watch.table_gone) << "the old table never moved aside";
                from = *watch.table_gone;
            }
            // Asleep until just before the moment, so that the wait takes no
            // processor from Wine; then to the moment exactly.
            const auto kill_at = from + *offset;
            std::this_thread::sleep_until(kill_at - 300us);
            while (clock_type::now() < kill_at) {
            }
            watch.take(0ms);
            out.killed_after_the_move = watch.table_moved_in.has_value();
            ::kill(s.pid(), SIGKILL);
            EXPECT_EQ(s.wait_exit(wine_step), killed_by(SIGKILL));
        }
        else {
            while (!watch.table_moved_in && clock_type::now() < deadline)
                watch.take(100ms);
            ASSERT_TRUE(watch.table_moved_in) << s.screen_text();
            out.span_ms =
                std::chrono::duration<double, std::milli>(*watch.table_moved_in - *watch.started).count();
            if (watch.table_gone)
                out.gap_ms =
                    std::chrono::duration<double, std::milli>(*watch.table_moved_in - *watch.table_gone)
                        .count();
            ASSERT_TRUE(s.wait_for_text("Press space to quit...", wine_step)) << s.screen_text();
            s.type(" ");
            EXPECT_EQ(s.wait_exit(wine_patience), exited_with(0));
        }
    }
    watch.take(0ms);
    out.table_gone = watch.table_gone.has_value();
    std::set<std::string> names = names_in(folder.path());
    out.table_missing = names.count("highscor.sco") == 0;
    out.temporary_left = names.count("highscor.sco.tmp") != 0;
    if (out.table_missing || out.temporary_left) {
        // The next game loads the table as its title shows; Ctrl+C ends it.
        terminal_session next(wine_game(game, folder.path(), signals.path(), false));
        ASSERT_TRUE(next.wait_for_text("Enter # of Players (1/2): ", wine_patience)) << next.screen_text();
        ASSERT_TRUE(wine_reads_keys(next)) << describe_modes(next.slave_termios());
        next.type(key_ctrl_c);
        next.wait_exit(wine_patience);
        names = names_in(folder.path());
    }
    out.table = folder.read_file("highscor.sco");
    for (const std::string& name : names) {
        if (set_aside(name) && held())
            out.old_set_aside = true;
        else if (name != "highscor.sco" && name != "highscor.sco.lock")
            out.strays.push_back(name);
    }
}

TEST(windows_save, killed_at_random_moments_leaves_the_old_table_or_the_new_one)
{
    const std::string game = setting("SAVE_KILL_GAME", "");
    ASSERT_FALSE(game.empty()) << "SAVE_KILL_GAME names the game to play";
    const int rounds = std::stoi(setting("SAVE_KILL_ROUNDS", "25"));
    std::mt19937 random(static_cast<std::mt19937::result_type>(std::stoul(setting("SAVE_KILL_SEED", "1"))));

    // The save's span, from saves let finish: the kills fall within a
    // little more than the middle one, so that about as many come before the
    // new table takes the old one's place as after.
    std::vector<double> spans;
    std::vector<double> spans_gaps;
    for (int calibration = 0; calibration < 5; ++calibration) {
        round_outcome out;
        ASSERT_NO_FATAL_FAILURE(one_round(game, std::nullopt, out));
        EXPECT_EQ(out.table, new_table);
        EXPECT_EQ(out.strays, std::vector<std::string>{});
        spans.push_back(out.span_ms);
        spans_gaps.push_back(out.gap_ms);
        std::cout << "calibration: " << out.span_ms << " ms, name empty " << out.gap_ms << " ms" << std::endl;
    }
    std::vector<double> sorted = spans;
    std::sort(sorted.begin(), sorted.end());
    // With the table held, within a little more than the middle while its
    // name stood empty.
    std::vector<double> gaps = spans_gaps;
    std::sort(gaps.begin(), gaps.end());
    const double longest_offset = (held() ? gaps[gaps.size() / 2] : sorted[sorted.size() / 2]) * 1.5;
    std::uniform_real_distribution<double> offsets(0, longest_offset);

    int old_ones = 0, new_ones = 0, taken_back = 0, lost = 0, strays = 0, gone = 0, after_the_move = 0,
        temporaries = 0, set_aside_left = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto offset = std::chrono::microseconds(static_cast<long long>(offsets(random) * 1000));
        SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(offset.count()) +
                     " us into the save");
        round_outcome out;
        ASSERT_NO_FATAL_FAILURE(one_round(game, offset, out));
        after_the_move += out.killed_after_the_move ? 1 : 0;
        gone += out.table_gone ? 1 : 0;
        temporaries += out.temporary_left && !out.table_missing ? 1 : 0;
        if (out.table == old_table)
            ++old_ones;
        else if (out.table == new_table && out.table_missing)
            ++taken_back;
        else if (out.table == new_table)
            ++new_ones;
        else
            ++lost;
        strays += out.strays.empty() ? 0 : 1;
        set_aside_left += out.old_set_aside ? 1 : 0;
        EXPECT_TRUE(out.table == old_table || out.table == new_table)
            << "the table: " << testing::PrintToString(out.table);
        std::string left;
        for (const std::string& name : out.strays)
            left += " " + name;
        EXPECT_TRUE(out.strays.empty()) << "left in the folder:" << left;
    }
    // One line of figures, for tools/windows/save_kills to add up.
    std::cout << "save kills: rounds=" << rounds << " old=" << old_ones << " new=" << new_ones
              << " taken_back=" << taken_back << " lost=" << lost << " after_the_move=" << after_the_move
              << " name_empty=" << gone << " tmp_beside_table=" << temporaries << " strays=" << strays
              << " set_aside=" << set_aside_left << " middle_span_ms=" << sorted[sorted.size() / 2]
              << " longest_offset_ms=" << longest_offset << std::endl;
}

}  // namespace
