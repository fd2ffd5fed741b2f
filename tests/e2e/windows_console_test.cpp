#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"
#include "e2e/wine_steps.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// The Windows console as the player sees it around the game, under Wine in
// a pseudo-terminal: Wine shows the console's title as the terminal's
// title, and its cursor as the terminal's. And what a game that waits
// costs, beside a plain program that waits for a key.

namespace {

using namespace std::chrono_literals;

// The titles set on the terminal, in order: OSC 0 or 2, ended by BEL or ST.
std::vector<std::string> titles_set(std::string_view output)
{
    std::vector<std::string> titles;
    for (std::size_t at = output.find("\x1b]"); at != std::string_view::npos;
         at = output.find("\x1b]", at + 1)) {
        const std::string_view rest = output.substr(at + 2);
        if (!rest.starts_with("0;") && !rest.starts_with("2;"))
            continue;
        const std::size_t end = rest.find_first_of("\x07\x1b");
        if (end == std::string_view::npos)
            break;
        titles.emplace_back(rest.substr(2, end - 2));
    }
    return titles;
}

std::string last_title(const terminal_session& s)
{
    const std::vector<std::string> titles = titles_set(s.output());
    return titles.empty() ? "(none)" : titles.back();
}

// The last word the terminal had on the cursor was to show it.
bool cursor_shown_last(const terminal_session& s)
{
    const std::size_t shown = s.output().rfind("\x1b[?25h");
    const std::size_t hidden = s.output().rfind("\x1b[?25l");
    return shown != std::string::npos && (hidden == std::string::npos || shown > hidden);
}

// The end of what the terminal was sent, its controls made visible.
std::string output_end(const terminal_session& s)
{
    const std::string& output = s.output();
    std::string shown;
    for (const char c : output.substr(output.size() > 400 ? output.size() - 400 : 0)) {
        if (c == '\x1b')
            shown += "\\e";
        else if (c == '\x07')
            shown += "\\a";
        else if (c != ' ')
            shown += c;
    }
    return shown;
}

// The game started from cmd, whose title the player has set, or alone, in
// a console whose title Wine leaves empty. A Ctrl+C typed at the terminal
// is a SIGINT for every process of its job, cmd's too, which under Wine may
// end cmd, and the job with it, before the game has put the console back:
// the game ends by Ctrl+C when it is the console's only program.
constexpr std::string_view player_title = "Player";

terminal_session game_in_console(const scratch_directory& folder, int rows, bool from_cmd)
{
    std::string game = std::string("Z:") + GLYPHSTORM_BINARY;
    std::replace(game.begin(), game.end(), '/', '\\');
    std::vector<std::string> arguments = {GLYPHSTORM_BINARY};
    if (from_cmd)
        arguments = {"cmd", "/c", "title " + std::string(player_title) + "& " + game};
    return terminal_session({.rows = rows,
                             .program = WINE_RUNNER,
                             .arguments = arguments,
                             .directory = folder.path(),
                             .environment = {{"DISPLAY", std::nullopt}}});
}

void start_play(terminal_session& s)
{
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ", wine_patience)) << s.screen_text();
    ASSERT_TRUE(wine_reads_keys(s)) << describe_modes(s.slave_termios());
    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Enter your choice: ", wine_step)) << s.screen_text();
    s.type("3");
    ASSERT_TRUE(s.wait_until([&] { return separator_on_every_row(s); }, wine_step)) << s.screen_text();
}

// From play to the end: q, a name for each record, then space. Each
// player's prompt is waited for by name: the one answered stays on the
// screen until the next shows.
void end_the_game(terminal_session& s)
{
    s.type("q");
    for (const char* player : {"1", "2"}) {
        const std::string prompt = std::string("Congrats player ") + player + ", enter your name";
        ASSERT_TRUE(s.wait_until(
            [&] { return s.screen_contains("Press space to quit...") || s.screen_contains(prompt); },
            wine_step))
            << s.screen_text();
        if (s.screen_contains("Press space to quit..."))
            break;
        s.type("Ann\r");
    }
    ASSERT_TRUE(s.wait_for_text("Press space to quit...", wine_step)) << s.screen_text();
    s.type(" ");
}

struct way_out {
    std::string name;
    int rows;
    bool from_cmd;
    std::function<void(terminal_session&)> take;
};

TEST(windows_console,
     the_title_is_the_games_while_it_runs_and_the_players_with_the_cursor_after_every_way_out)
{
    const way_out ways[] = {
        {"the end of a game", 25, true,
         [](terminal_session& s) {
             start_play(s);
             end_the_game(s);
         }},
        {"q at the notice of a window too small", 20, true,
         [](terminal_session& s) {
             ASSERT_TRUE(s.wait_for_text("Enlarge it", wine_patience)) << s.screen_text();
             ASSERT_TRUE(wine_reads_keys(s)) << describe_modes(s.slave_termios());
             s.type("q");
         }},
        {"Ctrl+C in play", 25, false,
         [](terminal_session& s) {
             start_play(s);
             s.type(key_ctrl_c);
         }},
        {"Ctrl+C at the title", 25, false,
         [](terminal_session& s) {
             ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ", wine_patience)) << s.screen_text();
             ASSERT_TRUE(wine_reads_keys(s)) << describe_modes(s.slave_termios());
             s.type(key_ctrl_c);
         }},
    };
    for (const way_out& way : ways) {
        SCOPED_TRACE(way.name);
        scratch_directory folder;
        terminal_session s = game_in_console(folder, way.rows, way.from_cmd);
        ASSERT_TRUE(s.wait_until([&] { return last_title(s) == "Glyphstorm"; }, wine_patience))
            << last_title(s) << '\n'
            << s.screen_text();
        way.take(s);
        if (HasFatalFailure())
            return;
        s.wait_exit(wine_patience);
        EXPECT_NE(s.status().how, exit_status::running);
        // Wine's console may still be writing when the game has gone.
        s.settle(300ms);
        EXPECT_EQ(last_title(s), way.from_cmd ? player_title : "") << s.status() << output_end(s);
        EXPECT_TRUE(s.cursor_visible()) << s.screen_text();
        EXPECT_TRUE(cursor_shown_last(s));
    }
}

// What a process has used: its processor time, and how often its threads
// have gone to sleep of their own accord, each time to wait for something
// and wake again.
struct process_use {
    double seconds = 0;
    long waits = 0;
};

process_use use_of(pid_t pid)
{
    process_use use;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream stat(folder + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the name, which may hold spaces, in parentheses:
    // the user and system times are the 12th and 13th of them.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int n = 1; n <= 13 && fields >> field; ++n)
        if (n >= 12)
            ticks += std::stol(field);
    use.seconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(folder + "/task", gone)) {
        std::ifstream status(task.path() / "status");
        for (std::string entry; std::getline(status, entry);)
            if (entry.starts_with("voluntary_ctxt_switches:"))
                use.waits += std::stol(entry.substr(entry.find(':') + 1));
    }
    return use;
}

process_use operator-(const process_use& later, const process_use& earlier)
{
    return {later.seconds - earlier.seconds, later.waits - earlier.waits};
}

// An idle game under Wine wakes for nothing but keys, the window, the end
// and its own deadlines: at the title, paused and at the last screen its
// own process uses no more than a plain console program that waits for a
// key in ReadConsoleInputW, measured at the same time beside it: 0.05 s in
// 5 s, or twice the plain program's, whichever is more.
TEST(windows_console, an_idle_game_sleeps_as_a_program_waiting_for_a_key_does)
{
    scratch_directory folder;
    // Scores no game can reach, so that the game ends without a name asked.
    folder.write_file("highscor.sco", "Bo\r\n2000000000\r\nCy\r\n2000000000\r\nDi\r\n2000000000\r\n");
    terminal_session plain({.program = WINE_RUNNER,
                            .arguments = {WAIT_FOR_KEY},
                            .directory = folder.path(),
                            .environment = {{"DISPLAY", std::nullopt}}});
    terminal_session game({.program = WINE_RUNNER,
                           .arguments = {GLYPHSTORM_BINARY},
                           .directory = folder.path(),
                           .environment = {{"DISPLAY", std::nullopt}}});
    ASSERT_TRUE(plain.wait_for_text("Waiting for a key", wine_patience)) << plain.screen_text();

    const auto measure = [&](const char* where) {
        // Whatever starting up or the last key left to do is done first.
        watch(game, 1s);
        const process_use game_before = use_of(game.pid());
        const process_use plain_before = use_of(plain.pid());
        watch(game, 5s);
        const process_use game_used = use_of(game.pid()) - game_before;
        const process_use plain_used = use_of(plain.pid()) - plain_before;
        std::cout << where << ": the game " << game_used.seconds << " s and " << game_used.waits
                  << " waits in 5 s, the plain program " << plain_used.seconds << " s and "
                  << plain_used.waits << " waits\n";
        EXPECT_LE(game_used.seconds, std::max(0.05, 2 * plain_used.seconds)) << where;
        EXPECT_LE(game_used.waits, std::max(10L, 2 * plain_used.waits)) << where;
    };

    ASSERT_TRUE(game.wait_for_text("Enter # of Players (1/2): ", wine_patience)) << game.screen_text();
    measure("at the title");
    ASSERT_TRUE(wine_reads_keys(game)) << describe_modes(game.slave_termios());
    game.type("1");
    ASSERT_TRUE(game.wait_for_text("Enter your choice: ", wine_step)) << game.screen_text();
    game.type("3");
    ASSERT_TRUE(game.wait_until([&] { return separator_on_every_row(game); }, wine_step))
        << game.screen_text();
    game.type("p");
    ASSERT_TRUE(game.wait_until([&] { return shows_pause_mark(game); }, wine_step)) << game.screen_text();
    measure("paused");
    game.type("q");
    ASSERT_TRUE(game.wait_for_text("Press space to quit...", wine_step)) << game.screen_text();
    measure("at the last screen");
    game.type(" ");
    EXPECT_EQ(game.wait_exit(wine_patience), exited_with(0));
    ASSERT_TRUE(wine_reads_keys(plain)) << describe_modes(plain.slave_termios());
    plain.type("x");
    EXPECT_EQ(plain.wait_exit(wine_patience), exited_with(0));
}

}  // namespace
