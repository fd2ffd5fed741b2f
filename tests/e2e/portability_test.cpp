#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"
#include "test_time.h"

#include <dlfcn.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// What the game must not take for granted of the system under it: a poll()
// that serves terminals (macOS's answers POLLNVAL for them), a way to tell
// a fault from a signal sent, a select() that watches any descriptor.

namespace {

using namespace std::chrono_literals;

// Either call of the preload: poll, or ppoll with the same timeout.
struct refusing_call {
    const char* what;
    int (*call)(void* library, pollfd* watched, nfds_t count, int timeout_ms);
};

void PrintTo(const refusing_call& param, std::ostream* out) { *out << param.what; }

int call_poll(void* library, pollfd* watched, nfds_t count, int timeout_ms)
{
    auto* poll_in = reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(dlsym(library, "poll"));
    return poll_in ? poll_in(watched, count, timeout_ms) : -2;
}

int call_ppoll(void* library, pollfd* watched, nfds_t count, int timeout_ms)
{
    auto* ppoll_in =
        reinterpret_cast<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>(dlsym(library, "ppoll"));
    const timespec timeout{timeout_ms / 1000, timeout_ms % 1000 * 1'000'000L};
    return ppoll_in ? ppoll_in(watched, count, &timeout, nullptr) : -2;
}

class macos_poll : public testing::TestWithParam<refusing_call> {
protected:
    void SetUp() override
    {
        library = dlopen(MACOS_POLL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(pipe(pipe_ends), 0);
    }

    void TearDown() override
    {
        for (int file : {master, terminal, pipe_ends[0], pipe_ends[1]})
            if (file >= 0)
                close(file);
        if (library)
            dlclose(library);
    }

    int call(pollfd* watched, nfds_t count, int timeout_ms)
    {
        return GetParam().call(library, watched, count, timeout_ms);
    }

    void* library = nullptr;
    int master = -1;
    int terminal = -1;
    int pipe_ends[2] = {-1, -1};
};

// Nothing is typed and the pipe is empty: the real call would wait out its
// timeout, twice what an answer at once may take, and answer 0.
TEST_P(macos_poll, answers_pollnval_for_a_terminal_at_once_and_watches_the_rest)
{
    pollfd watched[] = {{terminal, POLLIN, 0}, {-1, POLLIN, 0}, {pipe_ends[0], POLLIN, 0}};
    const std::chrono::milliseconds at_once = scaled(1s);
    const int timeout_ms = static_cast<int>(2 * at_once.count());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call(watched, 3, timeout_ms), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, at_once);
    EXPECT_EQ(watched[0].fd, terminal);
    EXPECT_EQ(watched[0].revents, POLLNVAL);
    EXPECT_EQ(watched[1].revents, 0);
    EXPECT_EQ(watched[2].revents, 0);

    ASSERT_EQ(write(pipe_ends[1], "x", 1), 1);
    EXPECT_EQ(call(watched, 3, timeout_ms), 2);
    EXPECT_EQ(watched[0].revents, POLLNVAL);
    EXPECT_EQ(watched[2].revents, POLLIN);
}

TEST_P(macos_poll, passes_a_call_without_a_terminal_through)
{
    pollfd watched[] = {{pipe_ends[0], POLLIN, 0}, {pipe_ends[1], POLLOUT, 0}};
    EXPECT_EQ(call(watched, 2, 0), 1);
    EXPECT_EQ(watched[0].revents, 0);
    EXPECT_EQ(watched[1].revents, POLLOUT);
}

INSTANTIATE_TEST_SUITE_P(
    calls, macos_poll, testing::Values(refusing_call{"poll", call_poll}, refusing_call{"ppoll", call_ppoll}),
    [](const testing::TestParamInfo<refusing_call>& param) { return std::string(param.param.what); });

TEST(game_where_poll_refuses_terminals, plays_pauses_and_ends_with_the_terminal_back)
{
    terminal_session s({.environment = {{"LD_PRELOAD", MACOS_POLL_LIBRARY}}, .capture_stderr = true});
    ASSERT_TRUE(s.wait_for_text("WELCOME TO GLYPHSTORM: VERSION 1.11")) << s.status() << '\n'
                                                                        << s.screen_text();
    EXPECT_TRUE(s.alternate_screen()) << "the game's screen went up";
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));

    const std::string first_tick = s.screen_text();
    EXPECT_TRUE(s.wait_until([&] { return s.screen_text() != first_tick; })) << "the swarm never moved";
    s.type("p");
    ASSERT_TRUE(s.wait_until([&] { return text_at(s, 62, 10, 6) == "Paused"; })) << s.screen_text();
    const std::size_t written = s.output().size();
    watch(s, 300ms);
    EXPECT_EQ(s.output().size(), written) << "output while paused";
    // The key that ends the pause counts: the ship sets off.
    s.type(key_right);
    EXPECT_TRUE(s.wait_until([&] { return ship_column(s) > 20; })) << s.screen_text();
    EXPECT_NE(text_at(s, 62, 10, 6), "Paused");

    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    expect_terminal_restored(s);
    EXPECT_EQ(s.error_output(), "") << "the preload was not taken";
}

struct fault_case {
    const char* what;  // as the preload names it
    int signal;
};

void PrintTo(const fault_case& param, std::ostream* out) { *out << param.what; }

class fault_during_play : public testing::TestWithParam<fault_case> {};

// The game's own fault, not a signal sent to it: the handler puts the
// terminal back and the game still ends by the fault's signal.
TEST_P(fault_during_play, ends_the_game_by_its_signal_with_the_terminal_restored)
{
    // AddressSanitizer would report the fault itself and exit with 1.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string own_handlers =
        std::string(sanitizer ? sanitizer : "") + ":handle_segv=0:handle_sigbus=0";
    terminal_session s({.environment = {{"LD_PRELOAD", FAULT_IN_PLAY_LIBRARY},
                                        {"GLYPHSTORM_TEST_FAULT", GetParam().what},
                                        {"ASAN_OPTIONS", own_handlers}}});
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("1");
    EXPECT_EQ(s.wait_exit(), killed_by(GetParam().signal)) << s.screen_text();
    expect_terminal_restored(s);
}

INSTANTIATE_TEST_SUITE_P(faults, fault_during_play,
                         testing::Values(fault_case{"null_pointer", SIGSEGV},
                                         // The handler runs on the game's alternate stack.
                                         fault_case{"stack_overflow", SIGSEGV}, fault_case{"abort", SIGABRT}),
                         [](const testing::TestParamInfo<fault_case>& param) {
                             return std::string(param.param.what);
                         });

struct crowded_start {
    const char* what;
    int first_free;  // the lowest descriptor left free when the game starts
};

void PrintTo(const crowded_start& param, std::ostream* out) { *out << param.what; }

class started_with_many_files_open : public testing::TestWithParam<crowded_start> {};

// select() cannot watch a descriptor from FD_SETSIZE on: the game says so
// rather than write past the end of its sets.
TEST_P(started_with_many_files_open, refuses_a_descriptor_select_cannot_watch)
{
    constexpr rlim_t files_needed = FD_SETSIZE + 16;
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < files_needed)
        GTEST_SKIP() << "this system lets a process open only " << files.rlim_max << " files";

    const std::string fill = "ulimit -Sn " + std::to_string(files_needed) + " && for ((fd = 3; fd < " +
                             std::to_string(GetParam().first_free) +
                             "; ++fd)); do eval \"exec $fd</dev/null\"; done && exec \"$0\"";
    terminal_session s(
        {.program = "/bin/bash", .arguments = {"-c", fill, GLYPHSTORM_BINARY}, .capture_stderr = true});
    expect_refused(s, "descriptor " + std::to_string(FD_SETSIZE) + " is at or past FD_SETSIZE");
    EXPECT_EQ(s.status(), exited_with(1));
}

INSTANTIATE_TEST_SUITE_P(descriptors, started_with_many_files_open,
                         testing::Values(crowded_start{"for_the_terminal", FD_SETSIZE},
                                         crowded_start{"for_the_wake_up_pipe", FD_SETSIZE - 1}),
                         [](const testing::TestParamInfo<crowded_start>& param) {
                             return std::string(param.param.what);
                         });

}  // namespace
