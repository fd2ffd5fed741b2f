#pragma once

// Player 1's keys: the arrows, which reach the game as their PC scan codes.
// Typed as capital letters (H, K, M, P) the same bytes act alike.
constexpr signed char arrow_up = 72;
constexpr signed char arrow_left = 75;
constexpr signed char arrow_right = 77;
constexpr signed char arrow_down = 80;

// Acts on one key read during play: fire, steer, stop or pause.
void handle_key(signed char key);

// Shows the pause mark until a key is waiting; the key stays for the main
// loop, which acts on it as on any other.
void pause_game();
