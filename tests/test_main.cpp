#include "test_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// The tests' own main: GoogleTest's, with a watchdog that names the test
// that hung and ends the run. ctest would name only the program, which for
// the unit tests holds a shard of many.

namespace {

// Far beyond what any one test takes on an idle machine, stretched as
// every deadline of the tests is; ctest's own limit lies far beyond.
const std::chrono::milliseconds longest_test = scaled(std::chrono::seconds{60});

struct watched_test {
    std::mutex lock;
    std::condition_variable changed;
    std::string name;  // empty between tests
    std::chrono::steady_clock::time_point started;
};

class watchdog : public testing::EmptyTestEventListener {
public:
    explicit watchdog(watched_test& watched) : running(watched) {}

    void OnTestStart(const testing::TestInfo& test) override
    {
        const std::lock_guard<std::mutex> held(running.lock);
        running.name = std::string(test.test_suite_name()) + '.' + test.name();
        running.started = std::chrono::steady_clock::now();
        running.changed.notify_one();
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        const std::lock_guard<std::mutex> held(running.lock);
        running.name.clear();
        running.changed.notify_one();
    }

private:
    watched_test& running;
};

[[noreturn]] void watch(watched_test& running)
{
    std::unique_lock<std::mutex> held(running.lock);
    for (;;) {
        if (running.name.empty()) {
            running.changed.wait(held);
            continue;
        }
        const std::string name = running.name;
        const auto deadline = running.started + longest_test;
        if (running.changed.wait_until(held, deadline, [&] { return running.name != name; }))
            continue;
        std::fprintf(stderr, "\nwatchdog: %s has run for %lld s and is taken to hang\n", name.c_str(),
                     static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(longest_test).count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Never freed: the watchdog's thread reads it until the process ends.
    auto* running = new watched_test;
    testing::UnitTest::GetInstance()->listeners().Append(new watchdog(*running));
    std::thread([running] { watch(*running); }).detach();
    return RUN_ALL_TESTS();
}
