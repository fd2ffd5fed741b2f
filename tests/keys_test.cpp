/*
 * Drives handle_key one byte at a time and checks which ship each byte steers or fires for, how
 * fire picks a laser slot and where the shot starts, and how the two kinds of p differ. Each case
 * first sets both ships' direction to 2, so a byte that does nothing leaves 2 and no shot in
 * flight.
 */
#include "game_fixture.h"

#include "game/keys.h"
#include "game/rules.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using keys_test = game_test;

struct key_case {
    signed char key;
    bool two_players;
    std::int32_t direction1;  // both ships start moving right
    std::int32_t direction2;
    int shots1;
    int shots2;
};

TEST_F(keys_test, each_command_answers_to_its_exact_byte)
{
    // Bytes 72, 75, 77 and 80 act for player 1 whatever the player count. The letters w, a, s and
    // d act for player 2 only with two players. Direction 1 follows a left key and 0 a down key.
    const std::vector<key_case> cases = {
        {72, false, 2, 2, 1, 0},   // Up, or H
        {75, false, 1, 2, 0, 0},   // Left, or K
        {77, true, 2, 2, 0, 0},    // Right, or M
        {80, false, 0, 2, 0, 0},   // Down, or P
        {'h', false, 2, 2, 0, 0},  // the lower-case letters are no arrows
        {'k', false, 2, 2, 0, 0}, {'w', true, 2, 2, 0, 1},  {'a', true, 2, 1, 0, 0}, {'d', true, 2, 2, 0, 0},
        {'s', true, 2, 0, 0, 0},  {'w', false, 2, 2, 0, 0},  // player 2 is not playing
        {'a', false, 2, 2, 0, 0}, {'s', false, 2, 2, 0, 0}, {'W', true, 2, 2, 0, 0}, {'A', true, 2, 2, 0, 0},
        {'S', true, 2, 2, 0, 0},  {'D', true, 2, 2, 0, 0},  {0, true, 2, 2, 0, 0},  // the first half of an
                                                                                    // arrow
    };
    for (const key_case& test : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int{test.key} << (test.two_players ? " two" : " one"));
        // The game is reset for each case, so shots from one case are not counted in the next.
        new_game();
        settings.two_players = test.two_players;
        player1.direction = 2;
        player2.direction = 2;
        handle_key(test.key);
        EXPECT_EQ(player1.direction, test.direction1);
        EXPECT_EQ(player2.direction, test.direction2);
        EXPECT_EQ(shots_in_flight(lasers1), test.shots1);
        EXPECT_EQ(shots_in_flight(lasers2), test.shots2);
    }
}

TEST_F(keys_test, fire_takes_the_first_free_usable_slot_from_the_middle_of_the_ship)
{
    settings.two_players = true;
    // A shot starts one column right of its ship's x: player 1 from its starting column gives 21,
    // and player 2 at 40 gives 41.
    player2.x = 40;
    for (int press = 0; press < 3; ++press) {
        handle_key(72);
        handle_key('w');
    }
    EXPECT_EQ(shots_in_flight(lasers1), 2) << "max_lasers 2: the third press is lost";
    EXPECT_EQ(shots_in_flight(lasers2), 2);
    EXPECT_EQ(lasers1[0].x, 21);
    EXPECT_EQ(lasers1[0].y, 25);
    EXPECT_EQ(lasers2[1].x, 41);
    EXPECT_EQ(lasers2[1].y, 25);

    // Slot 1 is still busy, so a refill of slot 0 shows the search starts again from slot 0.
    lasers1[0].active = false;
    player1.x = 30;
    handle_key(72);
    EXPECT_TRUE(lasers1[0].active);
    EXPECT_EQ(lasers1[0].x, 31);
    EXPECT_EQ(lasers1[1].x, 21);
}

TEST_F(keys_test, right_then_down_moves_the_ship_only_for_the_ticks_between)
{
    handle_key(77);
    move_ships();
    move_ships();
    handle_key(80);
    move_ships();
    // Two ticks moving right take x from 20 to 22, and the tick after down leaves it there.
    EXPECT_EQ(player1.x, 22);
}

TEST_F(keys_test, pause_waits_for_the_next_key_and_leaves_it_for_the_loop)
{
    memory_device_type("x", 500ms);
    handle_key('p');
    EXPECT_GE(memory_device_slept(), 500ms);
    EXPECT_NE(memory_device_output().find("Paused"), std::string::npos) << "shown while it waits";
    EXPECT_EQ(trimmed(row(10)), "") << "gone once it is over";
    // The key that ended the pause stays unread for the loop.
    EXPECT_TRUE(console_key_ready());
    EXPECT_EQ(console_read_key(), 'x');
}

TEST_F(keys_test, capital_p_stops_the_ship_and_does_not_pause)
{
    player1.direction = 1;
    EXPECT_NO_THROW(handle_key('P'));  // nothing typed: a pause would end the input
    EXPECT_EQ(player1.direction, 0);
    // With nothing scripted, the pause's wait reaches the end of input, which comes out as
    // console_exit.
    EXPECT_THROW(handle_key('p'), console_exit);
}

}  // namespace
