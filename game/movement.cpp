#include "console/playfield.h"
#include "game/field.h"
#include "game/game.h"
#include "game/limits.h"
#include "game/rules.h"
#include "game/scoring.h"

namespace {

// The direction stays in force; the edges halt the ship without stopping it.
void glide(playerinfo& player)
{
    if (player.direction == 1 && player.x > 1)
        --player.x;
    else if (player.direction == 2 && player.x < last_ship_column)
        ++player.x;
}

// A shot drawn on row 2 retires in the next tick, after its last strike.
void rise(laser& shot)
{
    if (!shot.active)
        return;
    if (shot.y == 2)
        shot.active = false;
    else
        --shot.y;
}

}  // namespace

void move_ships()
{
    glide(player1);
    if (settings.two_players)
        glide(player2);
}

void move_lasers()
{
    for (int slot = 0; slot < usable_lasers(); ++slot) {
        rise(lasers1[slot]);
        if (settings.two_players)
            rise(lasers2[slot]);
    }
    draw_lasers();
}

// Enemies are never destroyed: a struck one is pushed up a row, and one that
// reaches row 1 that way, or lands on the ships' row, starts again in a new
// column.
void move_baddies()
{
    for (int index = 0; index < live_baddies(); ++index) {
        baddie& enemy = baddies[index];
        if (enemy.hit) {
            enemy.hit = false;
            --enemy.y;
            if (enemy.y == 1)
                enemy.x = random_enemy_column();
        }
        else if (enemy.y > lowest_enemy_row) {
            enemy.y = 1;
            enemy.x = random_enemy_column();
            add_to_score(player1.score, -std::int64_t{bottom_penalty()});
            if (settings.two_players)
                add_to_score(player2.score, -std::int64_t{bottom_penalty()});
        }
        else {
            ++enemy.y;
        }
    }
}
