#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

// Ctrl+L at a real terminal: the whole screen painted again wherever the
// game is, and the key itself never reaching the game.

namespace {

using namespace std::chrono_literals;

void start_play(terminal_session& s)
{
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("1");
    ASSERT_TRUE(s.wait_until([&] { return play_screen_whole(s); })) << s.screen_text();
}

// Play draws only what moves, so a wiped screen stays wiped until the
// player asks; the space wait takes the key too, and goes on waiting.
TEST(redraw, ctrl_l_paints_the_play_screen_whole_and_the_space_wait_ignores_it)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    s.settle();
    s.write_behind_its_back(wiped_screen);
    watch(s, 300ms);
    EXPECT_FALSE(separator_on_every_row(s)) << "play brought the screen back by itself\n" << s.screen_text();

    s.type(key_ctrl_l);
    EXPECT_TRUE(s.wait_until([&] { return play_screen_whole(s) && !s.screen_contains(wiped_message); }))
        << s.screen_text();
    EXPECT_FALSE(s.cursor_visible());

    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    const std::string game_over = s.screen_text();
    ASSERT_NO_FATAL_FAILURE(wipe_then_ctrl_l(s));
    EXPECT_TRUE(s.wait_until([&] { return s.screen_text() == game_over; })) << s.screen_text();
    watch(s, 200ms);
    EXPECT_EQ(s.status(), exit_status{}) << "Ctrl+L is no space";
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    expect_terminal_restored(s);
}

// Where a program on PATH is; empty where it is not installed.
std::string installed(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(':'), rest.size());
        const std::string candidate = std::string(rest.substr(0, end)) + '/' + program;
        if (!rest.substr(0, end).empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return {};
}

// The game that dtach keeps running, killed when the test ends however it
// ends.
struct detached_game {
    std::string pid_file;
    ~detached_game()
    {
        std::ifstream file(pid_file);
        pid_t pid = 0;
        if (file >> pid && pid > 0)
            ::kill(pid, SIGKILL);
    }
};

// dtach keeps the game running while nobody is attached; attached again, it
// sends Ctrl+L to a program that reads a byte at a time, and the game's
// screen comes back without a key pressed.
TEST(redraw, a_dtach_re_attach_paints_the_game_again_by_itself)
{
    const std::string dtach = installed("dtach");
    if (dtach.empty())
        GTEST_SKIP() << "dtach is not installed";
    scratch_directory folder;
    const std::string socket = folder.path() + "/game.socket";
    const detached_game game{folder.path() + "/game.pid"};
    {
        terminal_session first(
            {.program = dtach,
             .arguments = {"-c", socket, "/bin/sh", "-c", "echo $$ >" + game.pid_file + "; exec \"$0\"",
                           GLYPHSTORM_BINARY},
             .directory = folder.path()});
        ASSERT_NO_FATAL_FAILURE(start_play(first));
        first.type("\x1c");  // Ctrl+\: dtach detaches
        ASSERT_EQ(first.wait_exit(), exited_with(0)) << first.screen_text();
    }
    std::this_thread::sleep_for(500ms);  // the game plays on, unseen

    // The requests sent while nobody was attached are given up one by one as
    // the new terminal answers: the repaint waits for that, up to 3 s.
    terminal_session again({.program = dtach, .arguments = {"-a", socket}, .directory = folder.path()});
    EXPECT_TRUE(again.wait_until([&] { return play_screen_whole(again); }, 5s)) << again.screen_text();
    again.type("q");
    ASSERT_TRUE(again.wait_for_text("Press space to quit...")) << again.screen_text();
    again.type(" ");
    EXPECT_EQ(again.wait_exit(), exited_with(0)) << again.screen_text();
}

// Neither the player-count question nor the difficulty menu takes Ctrl+L
// for an answer: the 2 after it gives two players, and the 1 after it
// starts Pathetic without a complaint.
TEST(redraw, ctrl_l_answers_no_question_of_the_menu)
{
    terminal_session s;
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    s.settle();
    const std::string title = s.screen_text();
    s.type(key_ctrl_l);
    watch(s, 300ms);
    EXPECT_EQ(s.screen_text(), title);

    s.type("2");
    ASSERT_TRUE(s.wait_for_text("Enter your choice: ")) << s.screen_text();
    s.settle();
    const std::string menu = s.screen_text();
    s.type(key_ctrl_l);
    watch(s, 300ms);
    EXPECT_EQ(s.screen_text(), menu);

    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    EXPECT_TRUE(s.wait_until([&] { return ship_column(s, "\\^/") != 0; })) << "two ships\n"
                                                                           << s.screen_text();
}

// The pause waits for a key, and Ctrl+L is none: once the screen is
// painted again nothing moves, and the next key acts.
TEST(redraw, ctrl_l_does_not_end_a_pause)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    s.type("p");
    ASSERT_TRUE(s.wait_until([&] { return shows_pause_mark(s); })) << s.screen_text();
    s.settle();
    const std::string paused = s.screen_text();
    const std::size_t mark = s.output().size();

    s.type(std::string(3, key_ctrl_l.front()));
    ASSERT_TRUE(s.wait_until([&] { return s.output().find("Health:", mark) != std::string::npos; }))
        << "no repaint";
    s.settle();
    const std::size_t repainted = s.output().size();
    watch(s, 500ms);
    EXPECT_EQ(s.output().size(), repainted) << "output while paused";
    EXPECT_EQ(s.screen_text(), paused);

    s.type(key_right);
    EXPECT_TRUE(s.wait_until([&] { return !shows_pause_mark(s) && ship_column(s) > 20; })) << s.screen_text();
}

// In play the notice stands until the window is large enough, and Ctrl+L
// shows it again; then play comes back paused, as after any hold.
TEST(redraw, ctrl_l_shows_the_small_window_notice_again)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(start_play(s));
    s.resize(70, 25);
    ASSERT_TRUE(s.wait_for_text("this one is 70x25")) << s.screen_text();
    const std::string notice = s.screen_text();

    ASSERT_NO_FATAL_FAILURE(wipe_then_ctrl_l(s));
    EXPECT_TRUE(s.wait_until([&] { return s.screen_text() == notice; })) << s.screen_text();

    s.resize(80, 25);
    ASSERT_NO_FATAL_FAILURE(expect_back_paused(s));
}

}  // namespace
