/*
 * Defines the game's shared records and sets them to their starting state. new_game writes the
 * default settings, rolls every enemy from the restarted generator, clears both shot tables,
 * places both ships on the ship row and then loads the high scores. Both players are set up
 * whatever two_players says.
 */
#include "game/field.h"
#include "game/game.h"
#include "game/random.h"
#include "scores/high_scores.h"

game_settings settings;
playerinfo player1;
playerinfo player2;
baddie baddies[BADDIE_SLOTS];
laser lasers1[LASER_SLOTS];
laser lasers2[LASER_SLOTS];
signed char last_key;

namespace {

void start_player(playerinfo& player, std::int32_t x, const char* ship)
{
    player.score = 0;
    player.level = 1;
    player.direction = 0;
    player.health = 5;
    player.x = x;
    player.y = ship_row;
    player.ship = ship;
    player.eraser = "   ";
}

void clear_lasers(laser (&lasers)[LASER_SLOTS])
{
    for (laser& shot : lasers) {
        shot.x = 0;
        shot.y = 0;
        shot.active = false;
        shot.glyph = '|';
    }
}

}  // namespace

void new_game()
{
    settings.speed = 400;
    settings.baddie_count = 3;
    settings.max_lasers = 2;
    settings.baddies_per_level = 2;
    settings.two_players = false;

    // The whole formation is rolled from the generator's fixed start, before
    // it is seeded from the clock, so every run opens with the same swarm.
    restart_random();
    // All BADDIE_SLOTS enemies are rolled, not only baddie_count, so a level that grows the swarm
    // finds its new enemies already placed.
    for (baddie& enemy : baddies) {
        enemy.glyph = static_cast<unsigned char>(0xE8 + next_random() % 8);
        enemy.x = random_enemy_column();
        // next_random is never negative, so the start row is 1 to 5.
        enemy.y = 1 + next_random() % 5;
        enemy.hit = false;
    }

    clear_lasers(lasers1);
    clear_lasers(lasers2);

    start_player(player1, 20, "/=\\");
    start_player(player2, 10, "\\^/");

    load_high_scores();
}
