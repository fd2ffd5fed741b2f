#pragma once

// Menu, play and game over; returns the exit status.
int run_game();
