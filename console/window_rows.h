#pragma once

#include "console/device.h"
#include "console/picture.h"

// Which rows of the picture a window shows. The picture is 25 rows on every
// screen, and the game draws at the same places whatever the window; but
// most terminals open at 80x24, so a window one row short plays too. It
// shows the picture's rows 2 to 25 while the bottom row is in use, and rows
// 1 to 24 otherwise. The bottom row is in use all through play (the ships
// and the separator stand on it), on the game-over screen (its prompts and
// its listing end there), and once the running text of the title and the
// menus has reached it; until then the window shows the title from its
// first line. So during play the field's top row is out of view: only
// enemies stand there, and the shots that hit them still score.
//
// A window shows the picture from its top row down; rows below the picture
// stay blank. Both presenters go by this rule, so the game looks the same
// on every console.

// The smallest window the game plays in; in anything smaller a notice
// stands in place of the picture until the window is large enough again.
constexpr window_size smallest_window{SCREEN_COLUMNS, SCREEN_ROWS - 1};

bool window_too_small(window_size window);

// The bottom row holds a character, or the cursor shows there.
bool bottom_row_in_use(const picture& drawn);

// The row of `drawn` that the window's top row shows: 1, or 2 in a window
// of 24 rows while the bottom row is in use.
int first_row_shown(const picture& drawn, window_size window);

// What a window whose top row shows row `first` of `drawn` shows, as a
// picture of its own, 25 rows like any other: the rows from `first` moved
// to the top, blank rows below them, and the cursor, the rows marked dirty
// and the count of scrolls moved with them. A move of the window one row
// down the picture counts as one scroll more: the terminal that scrolls by
// one row shows the same. Only the rows of `drawn` marked dirty are copied,
// unless `whole`: the rest of `view` must hold them already, as it does
// when it was made from the same `drawn` and `first` before and `drawn` was
// marked clean since.
void picture_from_row(const picture& drawn, int first, bool whole, picture& view);
