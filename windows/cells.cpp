/*
 * Turns the game's picture into Windows console cells, each a single UTF-16 unit with a WORD of
 * attributes taken from the ink table that attributes_of_inks builds. changed_cells compares the
 * shown and wanted pictures and returns the one rectangle a single write must cover. Picture
 * coordinates are 1-based throughout; only the returned area is 0-based.
 */
#include "windows/cells.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

// The four foreground bits: what is left of an attribute word is the background and the COMMON_LVB
// flags, which each coloured ink keeps from the plain attributes.
constexpr WORD foreground_mask = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;

// The first character of a cell's UTF-8 bytes; U+FFFD for what one UTF-16
// unit cannot hold.
wchar_t first_character(std::string_view bytes)
{
    if (bytes.empty())
        return L' ';
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return static_cast<wchar_t>(lead);
    int length = 0;
    char32_t code = 0;
    // Only two- and three-byte sequences fit one UTF-16 unit; a four-byte lead, or a continuation
    // byte standing first, gives U+FFFD. For "é", C3 A9: code starts at 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    }
    else {
        return L'\xFFFD';
    }
    // A sequence cut short by the end of the cell's bytes is also U+FFFD.
    if (bytes.size() < static_cast<std::size_t>(length))
        return L'\xFFFD';
    for (int at = 1; at < length; ++at) {
        const auto next = static_cast<unsigned char>(bytes[static_cast<std::size_t>(at)]);
        if ((next & 0xC0) != 0x80)
            return L'\xFFFD';
        code = (code << 6) | (next & 0x3F);
    }
    return static_cast<wchar_t>(code);
}

// Whether the screen shows another cell there than the one wanted.
bool differs(const picture& shown, const picture& wanted, int column, int row)
{
    return picture_at(shown, column, row) != picture_at(wanted, column, row);
}

}  // namespace

ink_attributes attributes_of_inks(WORD plain, bool colour)
{
    ink_attributes inks;
    inks.fill(plain);
    if (!colour)
        return inks;
    const WORD background = plain & static_cast<WORD>(~foreground_mask);
    // As on a terminal: the ships green and cyan, the shots magenta, the
    // enemies red, the separator blue, the status panel bright.
    const auto with = [background](WORD foreground) { return static_cast<WORD>(background | foreground); };
    inks[static_cast<std::size_t>(ink::ship)] = with(FOREGROUND_GREEN);
    inks[static_cast<std::size_t>(ink::shot)] = with(FOREGROUND_RED | FOREGROUND_BLUE);
    inks[static_cast<std::size_t>(ink::enemy)] = with(FOREGROUND_RED);
    inks[static_cast<std::size_t>(ink::separator)] = with(FOREGROUND_BLUE);
    // Status keeps the plain foreground and background, only brightened.
    inks[static_cast<std::size_t>(ink::status)] = static_cast<WORD>(plain | FOREGROUND_INTENSITY);
    inks[static_cast<std::size_t>(ink::ship2)] = with(FOREGROUND_GREEN | FOREGROUND_BLUE);
    inks[static_cast<std::size_t>(ink::status2)] =
        with(FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY);
    return inks;
}

CHAR_INFO console_cell(const picture& drawing, int column, int row, const ink_attributes& inks)
{
    const cell& drawn = picture_at(drawing, column, row);
    CHAR_INFO shown{};
    shown.Attributes = inks[static_cast<std::size_t>(drawn.colour)];
    // A width of 0 is the right half of a wide character, so it repeats the left cell's character
    // and ink, flagged as trailing. In column 1 there is no left half, and the cell's own text is
    // used.
    if (drawn.width == 0 && column > 1) {
        const cell& left = picture_at(drawing, column - 1, row);
        shown.Char.UnicodeChar = first_character(left.text());
        shown.Attributes =
            static_cast<WORD>(inks[static_cast<std::size_t>(left.colour)] | COMMON_LVB_TRAILING_BYTE);
        return shown;
    }
    shown.Char.UnicodeChar = first_character(drawn.text());
    // A wide character in the last column has no room for its right half, so it is not flagged as
    // leading.
    if (drawn.width == 2 && column < SCREEN_COLUMNS)
        shown.Attributes |= COMMON_LVB_LEADING_BYTE;
    return shown;
}

cell_changes changed_cells(const picture& shown, const picture& wanted, const ink_attributes& inks)
{
    cell_changes changes;
    // The bounds start past every edge, so a bottom still at 0 after the scan means no cell
    // differs.
    int top = SCREEN_ROWS + 1, bottom = 0, left = SCREEN_COLUMNS + 1, right = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        for (int column = 1; column <= SCREEN_COLUMNS; ++column)
            if (differs(shown, wanted, column, row)) {
                top = std::min(top, row);
                bottom = std::max(bottom, row);
                left = std::min(left, column);
                right = std::max(right, column);
            }
    if (bottom == 0)
        return changes;
    // A wide character is written whole: the area takes in the other half
    // of one cut at its edge, in either picture.
    for (int row = top; row <= bottom; ++row) {
        const auto half_at = [&](int column, int width) {
            return picture_at(shown, column, row).width == width ||
                   picture_at(wanted, column, row).width == width;
        };
        // Each row can move an edge one column outward, and a moved edge is tested again on the
        // rows that follow.
        if (left > 1 && half_at(left, 0))
            left = left - 1;
        if (right < SCREEN_COLUMNS && half_at(right, 2))
            right = right + 1;
    }
    changes.any = true;
    // One change at column 5, row 3 gives {4, 2, 4, 2}. If that cell is a right half, left becomes
    // 4 and the area becomes {3, 2, 4, 2}, two cells.
    changes.area = {static_cast<SHORT>(left - 1), static_cast<SHORT>(top - 1), static_cast<SHORT>(right - 1),
                    static_cast<SHORT>(bottom - 1)};
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            changes.cells.push_back(console_cell(wanted, column, row, inks));
    return changes;
}
