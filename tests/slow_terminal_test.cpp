#include "game_fixture.h"

#include "console/canvas.h"
#include "console/escapes.h"
#include "console/playfield.h"
#include "game/tick.h"

#include <iostream>
#include <string>

using namespace std::chrono_literals;

namespace {

// Play at the fastest preset on a terminal at the end of a slow link: it
// reads 240 bytes a second, and the buffers on the way take everything.
class slow_terminal_test : public game_test {
protected:
    void SetUp() override
    {
        game_test::SetUp();
        settings.max_lasers = 2;
        settings.speed = 470;
        settings.baddie_count = 5;
        settings.baddies_per_level = 0;
        console_hide_cursor();
        console_begin_play();
        console_clear();
        draw_separator();
    }

    // Ticks for `time` of the game's own clock, the ship never dying, with
    // `after_each` called after every tick's pause. As in the main loop, each
    // pass looks for keys first, which takes in the terminal's answers too.
    template <typename each> static void tick_for(std::chrono::milliseconds time, each after_each)
    {
        const device_clock::time_point end = device_now() + time;
        while (device_now() < end) {
            EXPECT_FALSE(console_key_ready());
            player1.health = 5;
            play_tick();
            console_sleep(30ms);
            after_each();
        }
    }

    // How far behind the game the terminal's screen was at worst.
    static std::chrono::milliseconds play_for(std::chrono::milliseconds time)
    {
        std::chrono::milliseconds worst{0};
        tick_for(time, [&] {
            const auto behind = device_now() - memory_device_shown_as_of();
            worst = std::max(worst, std::chrono::duration_cast<std::chrono::milliseconds>(behind));
        });
        return worst;
    }

    // How many ticks ended with their frame held back rather than sent.
    static int frames_held_for(std::chrono::milliseconds time)
    {
        int held = 0;
        tick_for(time, [&] { held += canvas_picture().any_dirty ? 1 : 0; });
        return held;
    }

    static bool screen_matches_the_picture()
    {
        for (int number = 1; number <= SCREEN_ROWS; ++number)
            if (memory_device_row(number) != row(number))
                return false;
        return true;
    }
};

std::string in_milliseconds(const testing::TestParamInfo<std::chrono::milliseconds>& trip)
{
    return std::to_string(trip.param.count()) + "_ms";
}

class slow_link_test : public slow_terminal_test,
                       public testing::WithParamInterface<std::chrono::milliseconds> {};

// However long the round trip, a link that carries every frame gets every
// frame: only time spent in buffers counts as lag.
TEST_P(slow_link_test, a_link_with_room_gets_every_frame)
{
    memory_device_answer_requests(true);
    memory_device_answer_after(GetParam());
    play_for(3s);
    EXPECT_EQ(frames_held_for(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(round_trips, slow_link_test, testing::Values(300ms, 1000ms, 2000ms),
                         in_milliseconds);

TEST_F(slow_terminal_test, a_route_that_becomes_slower_gets_every_frame_again_within_6_s)
{
    memory_device_answer_requests(true);
    memory_device_answer_after(50ms);
    EXPECT_EQ(frames_held_for(5s), 0);
    memory_device_answer_after(400ms);
    frames_held_for(6s);
    EXPECT_EQ(frames_held_for(5s), 0);
}

// A round trip, how long the first frames take to drain, and how many
// enemies play draws: the frames go before the terminal has been heard to
// be slow, for as long as its first answer is not yet overdue.
struct slow_link {
    std::chrono::milliseconds trip;
    std::chrono::milliseconds first_frames;
    int enemies;
};

void PrintTo(const slow_link& link, std::ostream* out)
{
    *out << link.trip.count() << " ms, " << link.enemies << " enemies";
}

class behind_a_slow_link_test : public slow_terminal_test, public testing::WithParamInterface<slow_link> {};

TEST_P(behind_a_slow_link_test, a_terminal_that_answers_is_never_more_than_a_second_behind)
{
    settings.baddie_count = GetParam().enemies;
    memory_device_answer_requests(true);
    memory_device_answer_after(GetParam().trip);
    console_sleep(0ms);
    memory_device_read_slowly(240);
    play_for(GetParam().first_frames);
    EXPECT_LE(play_for(10s), 1s) << "the oldest change the screen does not show yet";
    EXPECT_GE(memory_device_slept(), GetParam().first_frames + 10s);
    // Each stretch of play ends within a tick of its time.
    EXPECT_LE(memory_device_slept(), GetParam().first_frames + 10s + 60ms) << "the game keeps its pace";

    // Left alone, the terminal catches up.
    console_sleep(10s);
    EXPECT_TRUE(screen_matches_the_picture());
}

INSTANTIATE_TEST_SUITE_P(round_trips, behind_a_slow_link_test,
                         testing::Values(slow_link{0ms, 5s, 5}, slow_link{300ms, 10s, 5},
                                         slow_link{0ms, 5s, 3}, slow_link{300ms, 10s, 3},
                                         slow_link{0ms, 5s, 1}, slow_link{300ms, 10s, 1}),
                         [](const testing::TestParamInfo<slow_link>& link) {
                             return std::to_string(link.param.trip.count()) + "_ms_" +
                                    std::to_string(link.param.enemies) + "_enemies";
                         });

// Slow from the start: the first picture, the title, goes between two
// requests, whose answers tell the link's round trip and its pace, so that
// play, which draws several times what the link carries, is paced from its
// first frames on.
TEST_F(slow_terminal_test, a_link_slow_from_the_title_on_paces_play_from_its_start)
{
    console_close();
    memory_device_reset();
    memory_device_answer_requests(true);
    memory_device_read_slowly(240);
    console_open();
    new_game();
    settings.speed = 470;
    settings.baddie_count = 5;
    settings.baddies_per_level = 0;
    for (int line = 0; line < 12; ++line)
        std::cout << "A line of the title, as long as its lines are" << std::endl;
    console_sleep(5s);
    console_hide_cursor();
    console_begin_play();
    console_clear();
    draw_separator();
    play_for(2s);
    EXPECT_LE(play_for(10s), 1s) << "the oldest change the screen does not show yet";
}

TEST_F(slow_terminal_test, a_terminal_that_never_answers_gets_every_frame_and_a_request_a_second)
{
    const int writes = memory_device_writes();
    play_for(15s);
    EXPECT_EQ(memory_device_writes() - writes, 500) << "a write each tick";
    EXPECT_LE(memory_device_slept(), 15s + 30ms);
    std::size_t requests = 0;
    const std::string& sent = memory_device_output();
    for (std::size_t at = sent.find("\x1b[c"); at != std::string::npos; at = sent.find("\x1b[c", at + 1))
        ++requests;
    EXPECT_GE(requests, 15u);
    EXPECT_LE(requests, 16u);
    EXPECT_TRUE(screen_matches_the_picture());
}

// Ctrl+L ten times a second for two seconds: a repaint is a frame, and
// goes only when a frame may, so the Ctrl+Ls cost a few repaints, never
// one each, and the lag they add stops growing once they stop.
TEST_F(slow_terminal_test, ctrl_l_on_a_terminal_that_lags_repaints_in_its_turn)
{
    memory_device_answer_requests(true);
    console_sleep(0ms);
    memory_device_read_slowly(240);
    play_for(5s);
    const std::size_t before = memory_device_output().size();
    for (int press = 0; press < 20; ++press)
        memory_device_type("\x0c", 100ms);
    play_for(10s);
    std::size_t repaints = 0;
    const std::string& sent = memory_device_output();
    for (std::size_t at = sent.find(clear_window, before); at != std::string::npos;
         at = sent.find(clear_window, at + 1))
        ++repaints;
    EXPECT_GE(repaints, 1u);
    EXPECT_LE(repaints, 4u) << "a repaint a second at most while the answers are late";
    EXPECT_LE(play_for(5s), 3s) << "the lag grows no further";
    EXPECT_LE(memory_device_slept(), 20s + 90ms) << "the game keeps its pace";

    console_sleep(3s);
    EXPECT_TRUE(screen_matches_the_picture());
}

}  // namespace
