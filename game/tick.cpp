#include "game/tick.h"

#include "console/playfield.h"
#include "game/game.h"
#include "game/rules.h"

// Hits are judged on the positions the last tick left, before anything moves.
bool play_tick()
{
    check_level_up();
    if (check_ship_hits() && (player1.health < 1 || player2.health < 1))
        return true;
    erase_objects();
    check_laser_hits();
    move_ships();
    move_lasers();
    move_baddies();
    draw_ships();
    draw_baddies();
    draw_status();
    return false;
}
