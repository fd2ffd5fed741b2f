/*
 * Tests for drawing the picture into a Windows console. attributes_of_inks turns the console's own
 * attributes into one attribute word for each ink. console_cell makes a picture cell into a
 * CHAR_INFO of a UTF-16 character and those attributes. changed_cells compares the picture shown
 * with the one wanted and gathers the smallest rectangle that holds every difference, to be
 * written in one call.
 */
#include "console/picture.h"
#include "windows/cells.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The console's attributes as the tests take them: white letters on a blue background.
constexpr WORD plain = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE;

// A narrow cell marked as two columns wide, so a test can place a wide character without a width
// table.
cell wide_cell(std::string_view bytes)
{
    cell glyph = narrow_cell(bytes);
    glyph.width = 2;
    return glyph;
}

picture blank()
{
    picture drawing;
    picture_clear(drawing);
    return drawing;
}

// The colour is set before the cell is put, so the cell takes that ink.
void put(picture& drawing, int column, int row, cell glyph, ink colour = ink::plain)
{
    picture_goto(drawing, column, row);
    drawing.colour = colour;
    picture_put(drawing, glyph);
}

TEST(cells_test, inks_keep_the_consoles_background_and_go_plain_without_colour)
{
    const ink_attributes coloured = attributes_of_inks(plain, true);
    EXPECT_EQ(coloured[static_cast<int>(ink::plain)], plain);
    // Each ink replaces only the foreground bits; BACKGROUND_BLUE stays in every one.
    EXPECT_EQ(coloured[static_cast<int>(ink::enemy)], FOREGROUND_RED | BACKGROUND_BLUE);
    EXPECT_EQ(coloured[static_cast<int>(ink::ship)], FOREGROUND_GREEN | BACKGROUND_BLUE);
    EXPECT_EQ(coloured[static_cast<int>(ink::ship2)], FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE);
    EXPECT_EQ(coloured[static_cast<int>(ink::status)], plain | FOREGROUND_INTENSITY);
    // Without colour, every ink gets the console's own attributes.
    for (const WORD attributes : attributes_of_inks(plain, false))
        EXPECT_EQ(attributes, plain);
}

// The enemies are Greek and mathematical letters, written as UTF-16
// whatever the console's code page; what one cell cannot hold shows as
// U+FFFD, and a wide character fills two cells as its two halves.
TEST(cells_test, a_cell_is_its_character_in_utf16_with_its_inks_attributes)
{
    const ink_attributes inks = attributes_of_inks(plain, true);
    picture drawing = blank();
    put(drawing, 10, 3, narrow_cell("\xce\xa6"), ink::enemy);      // Φ
    put(drawing, 11, 3, narrow_cell("\xe2\x88\x9e"), ink::enemy);  // ∞
    put(drawing, 12, 3, narrow_cell("A"), ink::ship);
    // A character outside the BMP needs two UTF-16 units and shows as U+FFFD in plain ink; it
    // takes only column 13, so column 14 stays a plain blank.
    put(drawing, 13, 3, narrow_cell("\xf0\x9f\x98\x80"));  // outside the BMP
    // A wide character at column 20 fills columns 20 and 21, marked as its leading and trailing
    // halves.
    put(drawing, 20, 3, wide_cell("\xe6\xbc\xa2"), ink::status);

    const struct {
        int column;
        wchar_t character;
        WORD attributes;
    } expected[] = {
        {10, L'\x03a6', FOREGROUND_RED | BACKGROUND_BLUE},
        {11, L'\x221e', FOREGROUND_RED | BACKGROUND_BLUE},
        {12, L'A', FOREGROUND_GREEN | BACKGROUND_BLUE},
        {13, L'\xfffd', plain},
        {14, L' ', plain},
        {20, L'\x6f22', plain | FOREGROUND_INTENSITY | COMMON_LVB_LEADING_BYTE},
        {21, L'\x6f22', plain | FOREGROUND_INTENSITY | COMMON_LVB_TRAILING_BYTE},
    };
    for (const auto& want : expected) {
        const CHAR_INFO got = console_cell(drawing, want.column, 3, inks);
        EXPECT_EQ(got.Char.UnicodeChar, want.character) << "column " << want.column;
        EXPECT_EQ(got.Attributes, want.attributes) << "column " << want.column;
    }
}

// A frame goes in one call: the rectangle from the first change to the
// last, taking in the other half of a wide character cut at its edge.
TEST(cells_test, a_frames_changes_are_one_rectangle_of_whole_characters)
{
    const ink_attributes inks = attributes_of_inks(plain, true);
    const picture shown = blank();
    EXPECT_FALSE(changed_cells(shown, shown, inks).any);

    picture wanted = blank();
    put(wanted, 10, 5, narrow_cell("\xce\x98"), ink::enemy);  // Θ
    put(wanted, 70, 20, narrow_cell("="), ink::ship);
    const cell_changes changes = changed_cells(shown, wanted, inks);
    ASSERT_TRUE(changes.any);
    // The rectangle counts from 0, so column 10 and row 5 give Left 9 and Top 4, and column 70 and
    // row 20 give Right 69 and Bottom 19.
    EXPECT_EQ(changes.area.Left, 9);
    EXPECT_EQ(changes.area.Top, 4);
    EXPECT_EQ(changes.area.Right, 69);
    EXPECT_EQ(changes.area.Bottom, 19);
    // Columns 9 to 69 are 61 and rows 4 to 19 are 16, so 976 cells, the unchanged ones among them.
    ASSERT_EQ(changes.cells.size(), 61u * 16u);
    EXPECT_EQ(changes.cells.front().Char.UnicodeChar, L'\x0398');
    EXPECT_EQ(changes.cells.back().Char.UnicodeChar, L'=');
    // The cell just right of Θ is inside the rectangle but unchanged, and it goes as a blank.
    EXPECT_EQ(changes.cells[1].Char.UnicodeChar, L' ');

    picture with_wide = blank();
    put(with_wide, 30, 2, wide_cell("\xe6\xbc\xa2"));
    picture right_half_changed = with_wide;
    // Only column 31, the wide character's right half, changes, but the rectangle reaches back to
    // column 30 (Left 29), so the whole character is written.
    put(right_half_changed, 31, 2, narrow_cell("x"));
    const cell_changes cut = changed_cells(with_wide, right_half_changed, inks);
    ASSERT_TRUE(cut.any);
    EXPECT_EQ(cut.area.Left, 29);
    EXPECT_EQ(cut.area.Right, 30);
    EXPECT_EQ(cut.area.Top, 1);
    EXPECT_EQ(cut.area.Bottom, 1);
}

}  // namespace
