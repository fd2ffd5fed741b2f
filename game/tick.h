#pragma once

// One step of play: the rules, then the drawing. Returns true, having moved
// nothing, when an enemy has just destroyed a ship and the game is over.
bool play_tick();
