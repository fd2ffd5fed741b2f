#include "game/keys.h"

#include "console/console.h"
#include "console/playfield.h"
#include "game/field.h"
#include "game/game.h"
#include "game/limits.h"

namespace {

// The first free usable slot takes the shot, from the ship's middle column.
void fire(laser (&shots)[LASER_SLOTS], const playerinfo& player)
{
    for (int slot = 0; slot < usable_lasers(); ++slot) {
        laser& shot = shots[slot];
        if (!shot.active) {
            shot.active = true;
            shot.x = player.x + ship_width / 2;
            shot.y = player.y;
            return;
        }
    }
}

}  // namespace

// The bytes are matched exactly: an arrow's scan code and the capital letter
// with the same byte act alike, and capital W, A, S, D and P do nothing.
void handle_key(signed char key)
{
    switch (key) {
    case arrow_up:
        fire(lasers1, player1);
        break;
    case arrow_left:
        player1.direction = 1;
        break;
    case arrow_right:
        player1.direction = 2;
        break;
    case arrow_down:
        player1.direction = 0;
        break;
    default:
        break;
    }

    if (settings.two_players) {
        switch (key) {
        case 'w':
            fire(lasers2, player2);
            break;
        case 'a':
            player2.direction = 1;
            break;
        case 'd':
            player2.direction = 2;
            break;
        case 's':
            player2.direction = 0;
            break;
        default:
            break;
        }
    }

    if (key == 'p')
        pause_game();
}

void pause_game()
{
    draw_pause_mark();
    console_wait_key();
    erase_pause_mark();
}
