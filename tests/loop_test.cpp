#include "game_fixture.h"

#include "game/run_game.h"

#include <cstdint>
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
    memory_device_type("q", 100ms);                   // in the pause after the next tick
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

// Back from Ctrl+Z, the game waits paused, however long the player takes to
// find the keys, and the key that ends the pause acts.
TEST_F(loop_test, play_back_from_a_stop_waits_paused_for_a_key_which_acts)
{
    memory_device_type("1");
    memory_device_type("1");  // Pathetic: 150 ms a tick
    memory_device_suspend(400ms);
    memory_device_type("\x1b[C", 5000ms);
    memory_device_type("q", 10ms);
    memory_device_type(" ");
    const int first_row = baddies[0].y;

    EXPECT_EQ(run_game(), 0);

    EXPECT_GE(memory_device_slept(), 5400ms);
    EXPECT_LE(baddies[0].y - first_row, 5) << "about four ticks, not the 36 of five seconds";
    EXPECT_EQ(player1.direction, 2);
    EXPECT_GT(player1.x, 20);
    EXPECT_NE(memory_device_output().find("Paused"), std::string::npos);
}

// A key typed in a two-player game while both ships glide right.
struct play_key_case {
    const char* name;
    std::string bytes;  // as the terminal sends them
    std::int32_t direction1;
    std::int32_t direction2;
    int shots1;
    int shots2;
    int ticks;  // 3 before the key; 5 when play went on after it
};

// Only the arrows act among the extended keys: the others share their scan
// codes with command letters (Page Down 81 is "Q", Ctrl+Home 119 is "w").
TEST_F(loop_test, of_the_extended_keys_only_the_arrows_act_in_play)
{
    const play_key_case cases[] = {
        {"up", "\x1b[A", 2, 2, 1, 0, 5},
        {"left", "\x1b[D", 1, 2, 0, 0, 5},
        {"down", "\x1b[B", 0, 2, 0, 0, 5},
        {"capital_h_fires_as_up_does", "H", 2, 2, 1, 0, 5},
        {"capital_k_steers_as_left_does", "K", 1, 2, 0, 0, 5},
        {"capital_p_stops_and_does_not_pause", "P", 0, 2, 0, 0, 5},
        {"page_down_81", "\x1b[6~", 2, 2, 0, 0, 5},
        {"ctrl_home_119", "\x1b[1;5H", 2, 2, 0, 0, 5},
        {"ctrl_left_115", "\x1b[1;5D", 2, 2, 0, 0, 5},
        {"alt_f9_112", "\x1b[20;3~", 2, 2, 0, 0, 5},
        {"alt_f10_113", "\x1b[21;3~", 2, 2, 0, 0, 5},
        {"ctrl_f4_97", "\x1b[1;5S", 2, 2, 0, 0, 5},
        {"ctrl_f7_100", "\x1b[18;5~", 2, 2, 0, 0, 5},
        {"ctrl_space_leaves_the_next_key_a_key", std::string("\0a", 2), 2, 1, 0, 0, 5},
        {"capital_q_quits", "Q", 2, 2, 0, 0, 3},
        {"p_pauses", "p", 2, 2, 0, 0, 3},
    };
    for (const play_key_case& test : cases) {
        SCOPED_TRACE(test.name);
        memory_device_reset();
        new_game();
        const int first_row = baddies[0].y;
        memory_device_type("2");
        memory_device_type("1");  // Pathetic: 150 ms a tick, far too few ticks for a shot to meet an enemy
        memory_device_type("\x1b[Cd" + test.bytes, 400ms);
        memory_device_type("q", 300ms);
        memory_device_type(" ");

        EXPECT_EQ(run_game(), 0);

        EXPECT_EQ(player1.direction, test.direction1);
        EXPECT_EQ(player2.direction, test.direction2);
        EXPECT_EQ(shots_in_flight(lasers1), test.shots1);
        EXPECT_EQ(shots_in_flight(lasers2), test.shots2);
        EXPECT_EQ(baddies[0].y - first_row, test.ticks);
        console_open();
    }
}

// The whole swarm falls on the ships at 1 ms a tick. With two players the
// final score is the sum of both, which differs from player 1's since every
// enemy that reaches the bottom costs both.
TEST_F(loop_test, a_destroyed_ship_ends_the_game_with_the_score_of_the_players_in_it)
{
    for (const bool two_players : {false, true}) {
        SCOPED_TRACE(two_players ? "two players" : "one player");
        memory_device_reset();
        new_game();
        memory_device_type(two_players ? "2" : "1");
        memory_device_type("6");
        memory_device_type("1 499 200 0\n");
        memory_device_type("x", 60'000ms);  // long after a ship is gone; not space, so ignored
        memory_device_type(" ", 60'000ms);

        EXPECT_EQ(run_game(), 0);

        EXPECT_TRUE(player1.health < 1 || (two_players && player2.health < 1));
        std::int32_t final_score = player1.score;
        if (two_players) {
            EXPECT_LT(player2.score, 0);
            final_score += player2.score;
        }
        EXPECT_NE(memory_device_transcript().find(
                      "You've died, your final score was: " + std::to_string(final_score) + "\r\n"),
                  std::string::npos);
        EXPECT_NE(memory_device_output().find("Press space to quit..."), std::string::npos);
        console_open();
    }
}

}  // namespace
