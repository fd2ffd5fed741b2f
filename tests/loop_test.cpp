#include "game_fixture.h"

#include "game/run_game.h"

#include <string>

using namespace std::chrono_literals;

namespace {

using loop_test = game_test;

// A pause is far longer than the keys take to arrive, so a burst of keys
// typed during one pause lands before the next tick.
TEST_F(loop_test, keys_waiting_are_all_handled_before_the_next_tick)
{
    memory_device_type("1");                          // one player
    memory_device_type("1");                          // Pathetic: six shots, 150 ms a tick
    memory_device_type("\x1b[A\x1b[A\x1b[A", 400ms);  // three shots in one pause
    memory_device_type("q", 10ms);
    memory_device_type(" ");

    EXPECT_EQ(run_game(), 0);

    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_TRUE(lasers1[slot].active);
        EXPECT_EQ(lasers1[slot].y, 24) << "all fired before one tick lifted them together";
        EXPECT_EQ(lasers1[slot].x, 21);
    }
    EXPECT_FALSE(lasers1[3].active);
}

TEST_F(loop_test, ticks_are_paced_by_the_speed)
{
    memory_device_type("1");
    memory_device_type("3");  // Normal: 70 ms a tick
    memory_device_type("q", 700ms);
    memory_device_type(" ");
    const int first_row = baddies[0].y;

    EXPECT_EQ(run_game(), 0);

    // A tick, then its pause, ten times over: the swarm has fallen ten rows.
    EXPECT_EQ(memory_device_slept(), 700ms);
    EXPECT_EQ(baddies[0].y, first_row + 10);
}

TEST_F(loop_test, a_destroyed_ship_ends_the_game_with_the_score_of_both_players)
{
    memory_device_type("1");
    memory_device_type("6");
    memory_device_type("1 499 200 0\n");  // the whole swarm at once, 1 ms a tick
    memory_device_type("x", 60'000ms);    // long after the ship is gone; not space, so ignored
    memory_device_type(" ", 60'000ms);

    EXPECT_EQ(run_game(), 0);

    EXPECT_LT(player1.health, 1);
    EXPECT_NE(
        memory_device_output().find("You've died, your final score was: " + std::to_string(player1.score)),
        std::string::npos);
    EXPECT_NE(memory_device_output().find("Press space to quit..."), std::string::npos);
}

}  // namespace
