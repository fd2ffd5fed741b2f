#pragma once

#include "console/picture.h"

#include <windows.h>

#include <array>
#include <vector>

// The picture as the cells of a Windows console: each cell a UTF-16
// character and its attributes, whatever the code page.

// The attributes of each ink: the console's own colours for plain text, and
// a foreground of their own for the rest where colour is wanted.
using ink_attributes = std::array<WORD, 8>;
ink_attributes attributes_of_inks(WORD plain, bool colour);

// One cell as the console holds it. A wide character fills two, its left
// half and its right; a character outside the BMP, which one cell cannot
// hold, shows as U+FFFD, and marks combined with a character are left out.
CHAR_INFO console_cell(const picture& drawing, int column, int row, const ink_attributes& inks);

// The cells where `wanted` differs from `shown`, as one rectangle of whole
// characters to write in one call: from the first changed row to the last,
// and the first changed column to the last. Empty when nothing differs.
struct cell_changes {
    bool any = false;
    SMALL_RECT area{};             // 0-based, inclusive
    std::vector<CHAR_INFO> cells;  // the area's cells, row after row
};
cell_changes changed_cells(const picture& shown, const picture& wanted, const ink_attributes& inks);
