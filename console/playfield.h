#pragma once

// Drawing the play screen: the field, the separator in column 60 and the
// status panel. Each tick blanks the moving objects, lets the rules move
// them, then draws them again.

void draw_separator();
void erase_objects();
void draw_lasers();  // move_lasers draws the shots as it moves them
void draw_ships();
void draw_baddies();
void draw_status();

// "Paused" in the status panel while the game waits for a key.
void draw_pause_mark();
void erase_pause_mark();
