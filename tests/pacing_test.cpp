/*
 * Drives the pacing functions with chosen instants and no terminal behind them: each test reports
 * requests sent and answers received, then asks whether a frame may go, whether frames are held,
 * and whether a new request is wanted or an old one lost. The pacing keeps its state between
 * calls, so each test and each replayed scene starts by forgetting the terminal.
 */
#include "console/pacing.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

// Every instant below is an offset from this fixed point.
const device_clock::time_point start = device_clock::time_point{} + 1h;

class pacing_test : public ::testing::Test {
protected:
    void SetUp() override { pacing_forget_terminal(); }
};

// A link with room: every frame ends with a request when none is out, and
// each answer comes a round trip later.
TEST_F(pacing_test, a_long_round_trip_with_room_holds_no_frame)
{
    for (const auto trip : {300ms, 1000ms, 2000ms}) {
        SCOPED_TRACE(trip.count());
        pacing_forget_terminal();
        std::optional<device_clock::time_point> out;
        // A frame every 30 ms for ten seconds; an answer is delivered once `trip` has passed since
        // its request.
        for (auto at = start; at < start + 10s; at += 30ms) {
            if (out && at - *out >= trip) {
                pacing_answered(1, at);
                out.reset();
            }
            // Requests past their deadline are forgotten before each frame's checks.
            pacing_forget_lost(at);
            ASSERT_TRUE(pacing_may_send(at)) << (at - start).count();
            if (pacing_wants_request(at)) {
                pacing_request_sent(at);
                out = at;
            }
        }
    }
}

TEST_F(pacing_test, an_answer_late_beyond_the_round_trip_holds_frames_until_one_comes_quickly)
{
    // This first answer sets the round trip at 50 ms.
    pacing_request_sent(start);
    pacing_answered(1, start + 50ms);
    pacing_request_sent(start + 100ms);
    // The request from +100 ms is out 300 ms here, 250 beyond the round trip, and frames still go;
    // a millisecond more holds them.
    EXPECT_TRUE(pacing_may_send(start + 400ms));
    EXPECT_FALSE(pacing_may_send(start + 401ms)) << "out 250 ms beyond the round trip";
    pacing_answered(1, start + 700ms);
    EXPECT_TRUE(pacing_holding(start + 700ms));
    EXPECT_TRUE(pacing_may_send(start + 720ms)) << "one held frame goes with each answer";
    // While holding, one request goes alone ahead of the held frame and one after it; with both
    // out, no other frame may go.
    pacing_request_sent(start + 720ms, request_kind::alone);
    pacing_request_sent(start + 720ms, request_kind::after_held_frame);
    EXPECT_FALSE(pacing_may_send(start + 730ms));
    pacing_answered(1, start + 770ms);
    pacing_answered(1, start + 800ms);
    EXPECT_FALSE(pacing_holding(start + 800ms)) << "80 ms: the link has drained";
}

TEST_F(pacing_test, a_route_that_becomes_slower_is_learned_within_five_seconds)
{
    pacing_request_sent(start);
    pacing_answered(1, start + 50ms);
    auto at = start + 100ms;
    // Fourteen requests 400 ms apart, each answered 400 ms later, and sent alone while the pacing
    // holds.
    for (; at < start + 5500ms; at += 400ms) {
        pacing_request_sent(at, pacing_holding(at) ? request_kind::alone : request_kind::after_frame);
        pacing_answered(1, at + 400ms);
    }
    EXPECT_FALSE(pacing_holding(at));
}

TEST_F(pacing_test, an_answer_is_lost_after_twice_the_latest_time_and_at_least_a_second)
{
    pacing_request_sent(start);
    pacing_answered(1, start + 800ms);
    pacing_request_sent(start + 1s);
    // Twice the 800 ms round trip, counted from the request at +1 s.
    EXPECT_EQ(pacing_deadline(), start + 2600ms);
    pacing_forget_lost(start + 2599ms);
    EXPECT_FALSE(pacing_wants_request(start + 2599ms));
    pacing_forget_lost(start + 2600ms);
    EXPECT_TRUE(pacing_wants_request(start + 2600ms));
    EXPECT_TRUE(pacing_awaits_answers()) << "its answer may still come";
    pacing_reset();
    EXPECT_FALSE(pacing_awaits_answers());
}

TEST_F(pacing_test, a_terminal_that_never_answers_is_asked_once_a_second_and_never_held)
{
    EXPECT_TRUE(pacing_wants_request(start));
    pacing_request_sent(start);
    // With no round trip known, a request is given up a second after it went.
    pacing_forget_lost(start + 999ms);
    EXPECT_FALSE(pacing_wants_request(start + 999ms));
    pacing_forget_lost(start + 1s);
    EXPECT_TRUE(pacing_wants_request(start + 1s));
    for (const auto later : {0ms, 250ms, 5000ms})
        EXPECT_TRUE(pacing_may_send(start + later));
    EXPECT_FALSE(pacing_answers());
}

// A way out waits for a terminal not heard from yet a second from the
// game's first request; once it has answered, a round trip from the last.
TEST_F(pacing_test, a_terminal_not_heard_from_is_waited_for_a_second_from_the_first_request)
{
    EXPECT_TRUE(pacing_never_answers(start)) << "never asked";
    pacing_request_sent(start);
    EXPECT_FALSE(pacing_never_answers(start + 999ms));
    EXPECT_EQ(pacing_answer_due(start + 300ms), start + 1s);
    EXPECT_TRUE(pacing_never_answers(start + 1s));

    pacing_answered(1, start + 600ms);
    EXPECT_FALSE(pacing_never_answers(start + 5s));
    // After the 600 ms answer, the due time is the given time plus that round trip plus 100 ms.
    EXPECT_EQ(pacing_answer_due(start + 700ms), start + 700ms + 600ms + 100ms);
}

TEST_F(pacing_test, no_request_goes_once_the_game_is_on_its_way_out)
{
    pacing_stop_asking();
    EXPECT_FALSE(pacing_wants_request(start));
    pacing_reset();
    EXPECT_TRUE(pacing_wants_request(start));
}

}  // namespace
