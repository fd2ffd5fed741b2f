#include "console/pacing.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const device_clock::time_point start = device_clock::time_point{} + 1h;

class pacing_test : public ::testing::Test {
protected:
    void SetUp() override { pacing_forget_terminal(); }

    // A terminal that has answered a first request, sent at the start.
    static void answering_terminal()
    {
        pacing_request_sent(start);
        pacing_answered(1, start);
    }
};

TEST_F(pacing_test, a_terminal_that_never_answers_is_asked_once_a_second_and_never_held)
{
    EXPECT_TRUE(pacing_wants_request(start));
    pacing_request_sent(start);
    EXPECT_FALSE(pacing_wants_request(start + 999ms));
    EXPECT_TRUE(pacing_wants_request(start + 1s));
    for (const auto later : {0ms, 250ms, 5000ms})
        EXPECT_TRUE(pacing_may_send(start + later));
    EXPECT_EQ(pacing_deadline(), device_clock::time_point::max());
    EXPECT_FALSE(pacing_awaits_answers());
}

TEST_F(pacing_test, output_waits_while_the_oldest_request_is_a_quarter_second_old_until_a_second)
{
    answering_terminal();
    const auto sent = start + 100ms;
    pacing_request_sent(sent);
    pacing_request_sent(sent + 50ms);
    EXPECT_TRUE(pacing_may_send(sent + 249ms));
    EXPECT_FALSE(pacing_may_send(sent + 250ms));
    EXPECT_FALSE(pacing_may_send(sent + 999ms));
    EXPECT_EQ(pacing_deadline(), sent + 1s);
    EXPECT_TRUE(pacing_awaits_answers());

    // Both answers lost: output goes on, and once they are forgotten the
    // game asks afresh. Asking whether output may go forgets nothing.
    EXPECT_TRUE(pacing_may_send(sent + 1s));
    EXPECT_TRUE(pacing_awaits_answers());
    pacing_forget_lost(sent + 999ms);
    EXPECT_TRUE(pacing_awaits_answers());
    pacing_forget_lost(sent + 1s);
    EXPECT_FALSE(pacing_awaits_answers());
    EXPECT_TRUE(pacing_wants_request(sent + 1s));
}

TEST_F(pacing_test, each_answer_answers_the_oldest_request_and_spare_ones_are_dropped)
{
    answering_terminal();
    pacing_request_sent(start + 100ms);
    pacing_request_sent(start + 300ms);
    pacing_answered(1, start);
    EXPECT_TRUE(pacing_may_send(start + 540ms)) << "only the request of 300 ms is out";
    EXPECT_FALSE(pacing_may_send(start + 560ms));
    pacing_answered(5, start);
    EXPECT_FALSE(pacing_awaits_answers());
    pacing_request_sent(start + 600ms);
    EXPECT_FALSE(pacing_may_send(start + 900ms)) << "the spare answers do not count for later requests";
}

TEST_F(pacing_test, answers_that_keep_coming_late_are_not_lost)
{
    answering_terminal();
    pacing_request_sent(start + 100ms);
    pacing_request_sent(start + 200ms);
    pacing_answered(1, start + 900ms);
    EXPECT_FALSE(pacing_may_send(start + 1500ms))
        << "the second request is still out, and answers still come";
    EXPECT_EQ(pacing_deadline(), start + 1900ms);
    pacing_answered(1, start + 1600ms);
    EXPECT_FALSE(pacing_awaits_answers());
}

TEST_F(pacing_test, a_terminal_that_answers_late_gets_one_frame_at_a_time_until_it_keeps_up)
{
    answering_terminal();
    pacing_request_sent(start + 100ms);
    pacing_answered(1, start + 400ms);  // 300 ms: it reads more slowly than frames come
    pacing_request_sent(start + 400ms);
    EXPECT_FALSE(pacing_may_send(start + 410ms)) << "one at a time";
    pacing_answered(1, start + 500ms);  // in time: two may be out
    pacing_request_sent(start + 500ms);
    EXPECT_TRUE(pacing_may_send(start + 510ms));
    pacing_request_sent(start + 510ms);
    EXPECT_FALSE(pacing_may_send(start + 520ms));
    pacing_answered(2, start + 600ms);  // in time again: four
    for (const auto at : {600ms, 610ms, 620ms, 630ms}) {
        EXPECT_TRUE(pacing_may_send(start + at));
        pacing_request_sent(start + at);
    }
    EXPECT_FALSE(pacing_may_send(start + 640ms));
}

TEST_F(pacing_test, an_answering_terminal_is_asked_at_most_every_20_ms)
{
    answering_terminal();
    EXPECT_FALSE(pacing_wants_request(start + 19ms));
    EXPECT_TRUE(pacing_wants_request(start + 20ms));
}

TEST_F(pacing_test, a_reset_forgets_the_requests_out_but_not_that_the_terminal_answers)
{
    answering_terminal();
    pacing_request_sent(start + 100ms);
    pacing_reset();
    EXPECT_FALSE(pacing_awaits_answers());
    EXPECT_TRUE(pacing_may_send(start + 900ms));
    EXPECT_TRUE(pacing_wants_request(start + 100ms));
    pacing_request_sent(start + 100ms);
    EXPECT_FALSE(pacing_may_send(start + 900ms)) << "still paced";
}

}  // namespace
