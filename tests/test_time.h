#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

// How long the tests wait for things to happen. A test never sleeps in the
// hope that something has happened meanwhile: it waits for it, up to a
// deadline. Every deadline is written as the time the step takes at most
// on an idle machine, and stretched by time_factor() here, so that a test
// that passes on an idle machine passes on a busy one too, only slower.
// What a test watches for a fixed time (nothing must move while paused, a
// byte every 20 ms) is no deadline, and is not stretched.

namespace test_time_detail {

// The sanitizers slow every step of the game several times over.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double build_factor = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr double build_factor = 3;
#else
inline constexpr double build_factor = 1;
#endif
#else
inline constexpr double build_factor = 1;
#endif

// A game under Wine: each of its steps passes through Wine's server and
// its console as well.
#if defined(WINE_RUNNER)
inline constexpr double runner_factor = 4;
#else
inline constexpr double runner_factor = 1;
#endif

// GLYPHSTORM_TEST_TIME_FACTOR, for a machine slower than any load shows:
// a number from 1 up; anything else counts as 1.
inline double factor_asked()
{
    const char* given = std::getenv("GLYPHSTORM_TEST_TIME_FACTOR");
    if (given == nullptr || *given == '\0')
        return 1;
    char* end = nullptr;
    const double value = std::strtod(given, &end);
    return *end == '\0' && value >= 1 && value <= 1000 ? value : 1;
}

// How many programs wait for each processor, from the load of the last
// minute and the programs ready to run this moment, whichever is more;
// 1 at least. A machine loaded twice over runs each step half as fast.
inline double load_factor()
{
#if defined(_WIN32)
    // Under Wine the Linux machine's root is drive Z:; elsewhere there is
    // no such file, and no load is known.
    std::ifstream file("Z:/proc/loadavg");
#else
    std::ifstream file("/proc/loadavg");
#endif
    double last_minute = 0;
    std::string minutes5, minutes15, running_and_total;
    if (!(file >> last_minute >> minutes5 >> minutes15 >> running_and_total))
        return 1;
    const double running_now = std::strtod(running_and_total.c_str(), nullptr);
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(std::max(last_minute, running_now) / processors, 1.0, 100.0);
}

}  // namespace test_time_detail

// How many times longer than on an idle machine a step may take here: the
// factor asked for, times that of the build and of the runner, times the
// machine's load. Taken once, when the test program first asks.
inline double time_factor()
{
    static const double factor = test_time_detail::factor_asked() * test_time_detail::build_factor *
                                 test_time_detail::runner_factor * test_time_detail::load_factor();
    return factor;
}

// A deadline written for an idle machine, stretched for this one.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds idle)
{
    return std::chrono::milliseconds{
        static_cast<std::chrono::milliseconds::rep>(static_cast<double>(idle.count()) * time_factor() + 0.5)};
}

// A moment that far ahead, stretched.
class deadline {
public:
    using clock = std::chrono::steady_clock;

    explicit deadline(std::chrono::milliseconds idle) : at(clock::now() + scaled(idle)) {}

    bool passed() const { return clock::now() >= at; }
    std::chrono::milliseconds left() const
    {
        return std::max(std::chrono::milliseconds{0},
                        std::chrono::ceil<std::chrono::milliseconds>(at - clock::now()));
    }
    clock::time_point when() const { return at; }

private:
    clock::time_point at;
};

// Asks `done` every `recheck` until it holds, or the deadline `idle` scaled
// has passed: true once it holds. It is asked once more at the deadline, so
// a machine that held the test back past it is not taken for a fault.
template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds idle,
              std::chrono::milliseconds recheck = std::chrono::milliseconds{1})
{
    const deadline limit(idle);
    while (!done()) {
        if (limit.passed())
            return done();
        std::this_thread::sleep_for(std::min(recheck, limit.left()));
    }
    return true;
}
