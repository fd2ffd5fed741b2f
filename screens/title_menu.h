#pragma once

// The title text, the number of players and the difficulty.
void title_menu();
