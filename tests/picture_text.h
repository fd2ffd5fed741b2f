#pragma once

#include "console/picture.h"

#include <string>

// One row of a picture as the text its cells hold, in the terminal's
// encoding; the right half of a wide character holds none.
inline std::string picture_row_text(const picture& shown, int row)
{
    std::string text;
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
        text += picture_at(shown, column, row).text();
    return text;
}
