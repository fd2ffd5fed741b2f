#pragma once

// The steps of a tick that change the state, in the order the tick runs them.

void check_level_up();
bool check_ship_hits();  // true when an enemy landed on a ship
void check_laser_hits();
void move_ships();
void move_lasers();  // also draws the shots at their new places
void move_baddies();
