/*
 * Exercises the game rules on a cleared field: shots striking enemies, enemies landing on ships or
 * passing the bottom, level rises, table limits, clamped scores and ship movement. Each test
 * places exactly the enemies and shots it needs, calls rule functions one at a time or a whole
 * tick, and reads the shared globals back, so table-driven cases call new_game between them. The
 * defaults relied on are player 1 in columns 20 to 22, player 2 in 10 to 12, health 5, a hit worth
 * 104 and a bottom penalty of 14.
 */
#include "game_fixture.h"

#include "console/playfield.h"
#include "game/keys.h"
#include "game/rules.h"
#include "game/scoring.h"
#include "game/tick.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

struct spot {
    int x;
    int y;
};

// A game in play with the field cleared of the opening swarm, so each case
// puts exactly the enemies and shots it needs.
class rules_test : public game_test {
protected:
    void SetUp() override
    {
        game_test::SetUp();
        console_begin_play();
        console_clear();
    }

    // Makes the enemy table exactly `spots`: the count is set to its size, and each enemy gets the
    // same glyph and no hit mark.
    static void place_enemies(const std::vector<spot>& spots)
    {
        settings.baddie_count = static_cast<std::int32_t>(spots.size());
        for (std::size_t index = 0; index < spots.size(); ++index)
            baddies[index] = {spots[index].x, spots[index].y, false, 0xE8};
    }

    static void place_shot(laser* shots, int slot, spot where)
    {
        shots[slot] = {where.x, where.y, '|', true};
    }

    static void tick() { play_tick(); }
};

struct strike_case {
    const char* name;
    std::vector<spot> enemies;
    std::vector<spot> shots;  // player 1's slots 0, 1, ...
    std::int32_t paid;
    std::vector<bool> struck;
};

TEST_F(rules_test, every_pairing_of_a_shot_with_an_enemy_on_its_row_or_the_row_above_pays)
{
    // A shot on row r strikes enemies on rows r and r - 1 in its own column; each pairing pays 104
    // on its own, so two shots on one enemy or one shot on two enemies pays 208.
    const std::vector<strike_case> cases = {
        {"on the shot's row", {{30, 10}}, {{30, 10}}, 104, {true}},
        {"on the row above", {{30, 10}}, {{30, 11}}, 104, {true}},
        {"two rows above", {{30, 10}}, {{30, 12}}, 0, {false}},
        {"on the row below", {{30, 10}}, {{30, 9}}, 0, {false}},
        {"next column", {{31, 10}}, {{30, 10}}, 0, {false}},
        {"two shots on one enemy", {{30, 10}}, {{30, 11}, {30, 10}}, 208, {true}},
        {"one shot on two enemies", {{30, 10}, {30, 9}}, {{30, 10}}, 208, {true, true}},
    };
    for (const strike_case& test : cases) {
        SCOPED_TRACE(test.name);
        new_game();
        place_enemies(test.enemies);
        for (std::size_t slot = 0; slot < test.shots.size(); ++slot)
            place_shot(lasers1, static_cast<int>(slot), test.shots[slot]);
        check_laser_hits();
        EXPECT_EQ(player1.score, test.paid);
        for (std::size_t index = 0; index < test.struck.size(); ++index)
            EXPECT_EQ(baddies[index].hit, test.struck[index]) << "enemy " << index;
        for (std::size_t slot = 0; slot < test.shots.size(); ++slot)
            EXPECT_TRUE(lasers1[slot].active) << "a hit does not spend the shot";
    }
}

TEST_F(rules_test, struck_enemies_are_pushed_up_and_the_rest_move_down)
{
    // Enemy 0 is on the shot's row and enemy 1 on the row above, so both are struck; enemy 2 is
    // ten columns away.
    place_enemies({{30, 10}, {30, 9}, {40, 10}});
    place_shot(lasers1, 0, {30, 10});
    check_laser_hits();
    // Moving resolves the hits: struck enemies go up a row and lose their mark, the rest go down
    // one.
    move_baddies();
    EXPECT_EQ(baddies[0].y, 9);
    EXPECT_EQ(baddies[1].y, 8);
    EXPECT_EQ(baddies[2].y, 11);
    for (int index = 0; index < 3; ++index)
        EXPECT_FALSE(baddies[index].hit);
}

TEST_F(rules_test, shots_outside_the_usable_slots_or_of_an_absent_player_do_not_strike)
{
    place_enemies({{30, 10}});
    place_shot(lasers1, 2, {30, 10});  // max_lasers is 2: slots 0 and 1
    place_shot(lasers2, 0, {30, 10});  // one-player game
    check_laser_hits();
    EXPECT_EQ(player1.score, 0);
    EXPECT_EQ(player2.score, 0);
    EXPECT_FALSE(baddies[0].hit);

    // With two players, player 2's shot in slot 0 pays 104, while player 1's shot in slot 2 still
    // pays nothing.
    settings.two_players = true;
    check_laser_hits();
    EXPECT_EQ(player1.score, 0);
    EXPECT_EQ(player2.score, 104);
}

// A retired shot keeps its place (on row 2, say) but strikes nothing.
TEST_F(rules_test, an_inactive_shot_on_an_enemy_strikes_nothing)
{
    settings.two_players = true;
    place_enemies({{30, 2}, {40, 3}});
    lasers1[0] = {30, 2, '|', false};
    lasers2[0] = {40, 3, '|', false};
    check_laser_hits();
    EXPECT_EQ(player1.score, 0);
    EXPECT_EQ(player2.score, 0);
    EXPECT_FALSE(baddies[0].hit);
    EXPECT_FALSE(baddies[1].hit);
}

// A ship covers columns x to x+2 and no more: an enemy landing just beside
// it costs no health.
TEST_F(rules_test, an_enemy_beside_either_ship_on_the_bottom_row_costs_no_health)
{
    for (const bool second : {false, true}) {
        // Offsets -1 and +3 put the enemy in the column just left and just right of a three-column
        // ship.
        for (const int offset : {-1, 3}) {
            SCOPED_TRACE((second ? "player 2, column x" : "player 1, column x") +
                         std::string(offset < 0 ? "-1" : "+3"));
            new_game();
            settings.two_players = true;
            player1.x = 10;
            player2.x = 40;
            place_enemies({{(second ? player2.x : player1.x) + offset, 25}});
            EXPECT_FALSE(check_ship_hits());
            EXPECT_EQ(player1.health, 5);
            EXPECT_EQ(player2.health, 5);
        }
    }
}

struct bottom_case {
    int column;
    std::int32_t score;
    int enemy_row;  // after the tick
};

TEST_F(rules_test, enemy_on_the_bottom_row_costs_health_and_only_a_shot_in_the_middle_saves_the_penalty)
{
    // Ship in columns 20 to 22; it fires from 21 in the same tick.
    const std::vector<bottom_case> cases = {
        {21, 104, 24},
        {20, -14, 1},
        {22, -14, 1},
    };
    // In column 21 the fresh shot on row 25 strikes the enemy, paying 104 and pushing it to row
    // 24; in 20 or 22 the enemy passes the bottom, costing 14 and starting again on row 1. Health
    // drops by one either way.
    for (const bottom_case& test : cases) {
        SCOPED_TRACE(test.column);
        new_game();
        place_enemies({{test.column, 25}});
        // Key 72 fires player 1's shot from the middle column of the ship.
        handle_key(72);
        tick();
        EXPECT_EQ(player1.health, 4);
        EXPECT_EQ(player1.score, test.score);
        EXPECT_EQ(baddies[0].y, test.enemy_row);
    }
}

TEST_F(rules_test, enemy_over_both_ships_costs_each_one_health)
{
    settings.two_players = true;
    // Player 2 at 21 covers 21 to 23, so column 22 lies under both ships.
    player2.x = 21;
    place_enemies({{22, 25}});
    EXPECT_TRUE(check_ship_hits());
    EXPECT_EQ(player1.health, 4);
    EXPECT_EQ(player2.health, 4);
}

struct ending_case {
    const char* name;
    bool two_players;
    std::int32_t health1;
    std::int32_t health2;
    int landing_column;  // of an enemy on the ships' row; player 1 covers 20 to 22, player 2 10 to 12
    bool ends;
};

// The tick that finds a ship destroyed reports it before anything moves or
// is drawn, so the last frame shows the enemy on the ship.
TEST_F(rules_test, a_tick_ends_the_game_when_either_ship_is_destroyed_and_then_moves_nothing)
{
    // An ending needs a landing to take a ship's last health: ships already at 0 with nothing on
    // them play on, and player 2's place counts for nothing with one player.
    const ending_case cases[] = {
        {"player 1's last health", false, 1, 5, 21, true},
        {"player 1 has health left", false, 2, 5, 21, false},
        {"player 2's last health, player 1 unharmed", true, 5, 1, 11, true},
        {"player 2 has health left", true, 5, 2, 11, false},
        {"player 2's place in a one-player game", false, 5, 1, 11, false},
        {"no enemy on a ship, whatever the health", true, 0, 0, 40, false},
    };
    for (const ending_case& test : cases) {
        SCOPED_TRACE(test.name);
        new_game();
        console_clear();
        settings.two_players = test.two_players;
        player1.health = test.health1;
        player2.health = test.health2;
        player1.direction = 2;
        // Enemy 0 lands on a ship or not; enemy 1 and the shot on row 15 show whether anything
        // else moved.
        place_enemies({{test.landing_column, 25}, {30, 10}});
        place_shot(lasers1, 0, {40, 15});
        draw_lasers();
        draw_ships();
        draw_baddies();
        // The screen before the tick, to show an ending tick draws nothing.
        std::vector<std::string> rows_before;
        for (int line = 1; line <= SCREEN_ROWS; ++line)
            rows_before.push_back(row(line));

        EXPECT_EQ(play_tick(), test.ends);

        if (test.ends) {
            EXPECT_EQ(baddies[1].y, 10);
            EXPECT_EQ(lasers1[0].y, 15);
            EXPECT_EQ(player1.x, 20);
            EXPECT_EQ(player1.score, 0);
            for (int line = 1; line <= SCREEN_ROWS; ++line)
                EXPECT_EQ(row(line), rows_before[static_cast<std::size_t>(line - 1)]) << "row " << line;
        }
        else {
            // A tick that goes on moves the enemy down, the shot up and the ship right.
            EXPECT_EQ(baddies[1].y, 11);
            EXPECT_EQ(lasers1[0].y, 14);
            EXPECT_EQ(player1.x, 21);
        }
    }
}

TEST_F(rules_test, the_final_score_of_two_players_is_their_sum_stopped_at_the_ends_of_32_bits)
{
    struct sum_case {
        std::int32_t score1;
        std::int32_t score2;
        std::int32_t sum;
    };
    // Sums past either end of 32 bits stop there; INT32_MAX plus INT32_MIN fits and gives -1.
    const sum_case cases[] = {
        {100, 250, 350},
        {-14, 104, 90},
        {INT32_MAX, 1, INT32_MAX},
        {INT32_MIN, -1, INT32_MIN},
        {INT32_MAX, INT32_MIN, -1},
    };
    for (const sum_case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.score1 << " + " << test.score2);
        player1.score = test.score1;
        player2.score = test.score2;
        EXPECT_EQ(combined_score(), test.sum);
    }
}

TEST_F(rules_test, player_two_is_not_struck_in_a_one_player_game)
{
    place_enemies({{11, 25}});  // over player 2's resting place
    EXPECT_FALSE(check_ship_hits());
    EXPECT_EQ(player2.health, 5);
}

TEST_F(rules_test, shot_fired_from_column_57_flies_in_column_58_and_never_strikes)
{
    player1.x = 57;
    handle_key(72);
    EXPECT_EQ(lasers1[0].x, 58);
    // A column of enemies right beside the shot, and all their respawns.
    std::vector<spot> column;
    for (int row = 1; row <= 24; ++row)
        column.push_back({57, row});
    place_enemies(column);
    // Until the shot retires, no enemy, nor any that respawns in columns 2 to 57, stands in column
    // 58; enemies passing the bottom may cost penalties, hence at most zero.
    while (lasers1[0].active) {
        check_laser_hits();
        for (int index = 0; index < settings.baddie_count; ++index)
            ASSERT_FALSE(baddies[index].hit);
        move_lasers();
        move_baddies();
    }
    EXPECT_LE(player1.score, 0);
}

TEST_F(rules_test, shot_meets_an_enemy_from_row_20_in_the_third_tick_and_strikes_it_21_times)
{
    place_enemies({{30, 20}});
    // Player 1 at 29 fires from column 30 on row 25, under the enemy.
    player1.x = 29;
    handle_key(72);
    std::vector<std::int32_t> scores;
    for (int ticks = 0; baddies[0].y != 1; ++ticks) {
        ASSERT_LT(ticks, 40);
        tick();
        scores.push_back(player1.score);
    }
    ASSERT_GE(scores.size(), 3u);
    // The shot on row 23 meets the enemy on 22 in the third tick; from then each tick moves both
    // up a row and strikes again, 21 times until the enemy reaches row 1 and respawns, 23 ticks in
    // all, leaving the shot on row 2.
    EXPECT_EQ(scores[1], 0);
    EXPECT_EQ(scores[2], 104);
    EXPECT_EQ(player1.score, 21 * 104);
    EXPECT_EQ(scores.size(), 23u);
    EXPECT_GE(baddies[0].x, 2);
    EXPECT_LE(baddies[0].x, 57);
    EXPECT_TRUE(lasers1[0].active);
    EXPECT_EQ(lasers1[0].y, 2);
}

TEST_F(rules_test, enemy_pushed_from_row_1_waits_on_row_0_in_its_column_and_comes_back)
{
    place_enemies({{30, 1}});
    place_shot(lasers1, 0, {30, 2});
    // The shot on row 2 strikes the enemy on row 1 and pushes it to row 0, where it keeps its
    // column; the shot then retires.
    tick();
    EXPECT_EQ(player1.score, 104);
    EXPECT_EQ(baddies[0].y, 0);
    EXPECT_EQ(baddies[0].x, 30);
    EXPECT_FALSE(lasers1[0].active) << "the shot retires on row 2";
    // The next tick brings it back to row 1 in the same column without paying again.
    tick();
    EXPECT_EQ(baddies[0].y, 1);
    EXPECT_EQ(baddies[0].x, 30);
    EXPECT_EQ(player1.score, 104);
}

TEST_F(rules_test, enemy_pushed_to_row_1_respawns_in_the_field_and_a_shot_on_row_2_retires)
{
    // A shot on row 3 or 2 pushes the enemy from row 2 to row 1, which respawns it in a column
    // from 2 to 57; only the shot from row 3 stays active, having risen to row 2.
    for (int shot_row : {3, 2}) {
        SCOPED_TRACE(shot_row);
        new_game();
        place_enemies({{30, 2}});
        place_shot(lasers1, 0, {30, shot_row});
        tick();
        EXPECT_EQ(baddies[0].y, 1);
        EXPECT_GE(baddies[0].x, 2);
        EXPECT_LE(baddies[0].x, 57);
        EXPECT_EQ(lasers1[0].active, shot_row == 3);
    }
}

TEST_F(rules_test, shot_rises_to_row_2_and_retires_in_the_next_tick)
{
    place_enemies({});
    place_shot(lasers1, 0, {30, 3});
    // The first move leaves the shot on row 2, still drawn; the second retires it.
    move_lasers();
    EXPECT_TRUE(lasers1[0].active);
    EXPECT_EQ(lasers1[0].y, 2);
    EXPECT_EQ(at(30, 2).text(), "|");
    EXPECT_EQ(at(30, 2).colour, ink::shot);
    move_lasers();
    EXPECT_FALSE(lasers1[0].active);
    handle_key(72);
    EXPECT_TRUE(lasers1[0].active) << "the retired slot is free again";
    EXPECT_EQ(lasers1[0].y, 25);
}

TEST_F(rules_test, respawned_enemies_take_columns_2_to_57)
{
    place_enemies({{30, 25}});
    for (int pass = 0; pass < 2000; ++pass) {
        // Putting the enemy back on row 25 makes each move respawn it with a new column.
        baddies[0].y = 25;
        move_baddies();
        ASSERT_GE(baddies[0].x, 2);
        ASSERT_LE(baddies[0].x, 57);
    }
}

struct level_case {
    const char* name;
    bool two_players;
    std::int32_t score1;
    std::int32_t score2;
    std::vector<std::int32_t> levels;  // after each tick, both players
    std::int32_t count;                // baddie_count at the end
};

TEST_F(rules_test, levels_rise_by_one_per_tick_for_every_10000_points)
{
    // The level climbs one step per check toward the score divided by 10000 plus one, so 30000
    // takes three checks to reach 4; each level adds two enemies to the opening three. Two players
    // share one level, driven by the higher score.
    const std::vector<level_case> cases = {
        {"9999 stays", false, 9999, 0, {1, 1}, 3},
        {"10000 rises", false, 10000, 0, {2, 2}, 5},
        {"a jump of 30000 takes three ticks", false, 30000, 0, {2, 3, 4, 4}, 9},
        {"negative score", false, -30000, 0, {1}, 3},
        {"player 1 raises both", true, 10000, 0, {2, 2}, 5},
        {"player 2 raises both", true, 0, 10000, {2, 2}, 5},
        {"both at once: one level", true, 10000, 10000, {2, 2}, 5},
        {"player 2 alone rises later", true, 0, 20000, {2, 3, 3}, 7},
    };
    for (const level_case& test : cases) {
        SCOPED_TRACE(test.name);
        new_game();
        settings.two_players = test.two_players;
        player1.score = test.score1;
        player2.score = test.score2;
        for (std::int32_t level : test.levels) {
            check_level_up();
            EXPECT_EQ(player1.level, level);
            EXPECT_EQ(player2.level, test.two_players ? level : 1);
        }
        EXPECT_EQ(settings.baddie_count, test.count);
    }
}

TEST_F(rules_test, player_two_score_raises_nothing_in_a_one_player_game)
{
    // With one player, player 2's score is ignored and the count stays at 3.
    player2.score = 50000;
    check_level_up();
    EXPECT_EQ(player1.level, 1);
    EXPECT_EQ(player2.level, 1);
    EXPECT_EQ(settings.baddie_count, 3);
}

TEST_F(rules_test, swarm_stops_at_200_enemies_while_levels_go_on_rising)
{
    // At 7 enemies a level, 60 rises would ask for 423 enemies; the count stops at the table size
    // while the level reaches 61.
    settings.baddies_per_level = 7;
    player1.score = 1'000'000;
    for (int ticks = 0; ticks < 60; ++ticks)
        check_level_up();
    EXPECT_EQ(player1.level, 61);
    EXPECT_EQ(settings.baddie_count, BADDIE_SLOTS);
    tick();  // every walk stays inside the table
}

TEST_F(rules_test, counts_past_the_tables_or_below_zero_walk_only_the_tables)
{
    // A count far past the table, with a shot limit to match, allows every shot slot; a negative
    // one allows none; both ticks stay inside the tables.
    for (std::int32_t count : {BADDIE_SLOTS + 300, -5}) {
        SCOPED_TRACE(count);
        new_game();
        settings.two_players = true;
        settings.baddie_count = count;
        settings.max_lasers = count / 2;
        for (int press = 0; press < 2 * LASER_SLOTS; ++press) {
            handle_key(72);
            handle_key('w');
        }
        tick();
        tick();
        int active = 0;
        for (const laser& shot : lasers1)
            active += shot.active ? 1 : 0;
        EXPECT_EQ(active, count > 0 ? LASER_SLOTS : 0);
    }
}

TEST_F(rules_test, bottom_penalty_falls_on_every_playing_player)
{
    for (bool two : {false, true}) {
        SCOPED_TRACE(two);
        new_game();
        settings.two_players = two;
        // An enemy moving past row 25 costs every playing player 14 and starts again on row 1.
        place_enemies({{40, 25}});
        move_baddies();
        EXPECT_EQ(player1.score, -14);
        EXPECT_EQ(player2.score, two ? -14 : 0);
        EXPECT_EQ(baddies[0].y, 1);
    }
}

TEST_F(rules_test, reward_and_penalty_follow_the_enemies_per_level)
{
    // A hit pays 100 plus twice the enemies per level and a bottom costs 10 plus twice it; at
    // INT32_MAX both stop at INT32_MAX.
    const std::vector<std::pair<std::int32_t, std::pair<std::int32_t, std::int32_t>>> cases = {
        {1, {102, 12}}, {2, {104, 14}}, {3, {106, 16}}, {4, {108, 18}}, {INT32_MAX, {INT32_MAX, INT32_MAX}},
    };
    for (const auto& [per_level, values] : cases) {
        settings.baddies_per_level = per_level;
        EXPECT_EQ(hit_reward(), values.first) << per_level;
        EXPECT_EQ(bottom_penalty(), values.second) << per_level;
    }
}

TEST_F(rules_test, scores_stop_at_the_ends_of_32_bits)
{
    place_enemies({{30, 10}, {40, 25}});
    place_shot(lasers1, 0, {30, 10});
    // 104 on top of INT32_MAX - 50 stops at INT32_MAX.
    player1.score = INT32_MAX - 50;
    check_laser_hits();
    EXPECT_EQ(player1.score, INT32_MAX);

    player1.score = INT32_MIN + 5;
    // Clearing the mark keeps enemy 0 from being pushed up; the enemy on row 25 passes the bottom,
    // and its 14 takes the score to INT32_MIN.
    baddies[0].hit = false;
    move_baddies();
    EXPECT_EQ(player1.score, INT32_MIN);

    // Even INT64_MAX and INT64_MIN amounts are clamped, and a clamp leaves nothing behind: 100
    // after INT32_MIN gives INT32_MIN + 100.
    std::int32_t score = 0;
    add_to_score(score, INT64_MAX);
    EXPECT_EQ(score, INT32_MAX);
    add_to_score(score, INT64_MIN);
    EXPECT_EQ(score, INT32_MIN);
    add_to_score(score, -1);
    EXPECT_EQ(score, INT32_MIN);
    add_to_score(score, 100);
    EXPECT_EQ(score, INT32_MIN + 100);
}

struct glide_case {
    std::int32_t x;
    std::int32_t direction;
    std::int32_t moved_to;
};

TEST_F(rules_test, ships_glide_and_halt_at_columns_1_and_57_keeping_their_direction)
{
    // Direction 0 holds, 1 moves a column left and 2 a column right; at columns 1 and 57 the ship
    // halts but keeps its direction.
    const std::vector<glide_case> cases = {
        {20, 0, 20}, {20, 1, 19}, {20, 2, 21}, {1, 1, 1}, {57, 2, 57}, {2, 1, 1}, {56, 2, 57},
    };
    for (const glide_case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.x << " direction " << test.direction);
        settings.two_players = true;
        player1.x = player2.x = test.x;
        player1.direction = player2.direction = test.direction;
        move_ships();
        EXPECT_EQ(player1.x, test.moved_to);
        EXPECT_EQ(player2.x, test.moved_to);
        EXPECT_EQ(player1.direction, test.direction);
    }
}

TEST_F(rules_test, player_two_stays_put_in_a_one_player_game)
{
    // A one-player game leaves player 2 at its resting column 10 whatever its direction.
    player2.direction = 2;
    move_ships();
    EXPECT_EQ(player2.x, 10);
}

}  // namespace
