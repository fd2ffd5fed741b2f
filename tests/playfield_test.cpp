/*
 * Checks what the play screen's drawing functions and one tick of play leave in the shared
 * picture. Each test sets the game's globals by hand, draws or ticks, and reads rows and cells
 * back through the fixture's row and at helpers, comparing text with strings padded by blank(n).
 * The separator stands in column 60 and the panel to its right, so blank(61) puts the panel's text
 * at column 62.
 */
#include "game_fixture.h"

#include "console/playfield.h"
#include "game/tick.h"

#include <cstdint>
#include <string>

namespace {

// The play screen with the opening swarm out of the way.
class playfield_test : public game_test {
protected:
    // Clearing after beginning play starts each test from an empty screen; zero enemies keeps the
    // opening swarm out of draws and ticks.
    void SetUp() override
    {
        game_test::SetUp();
        console_begin_play();
        console_clear();
        settings.baddie_count = 0;
    }

    // Covers every cell with `glyph`, so whatever a later call blanks shows as a space among them.
    static void fill_window(char glyph)
    {
        for (int line = 1; line <= SCREEN_ROWS; ++line) {
            console_goto(1, line);
            std::cout << std::string(SCREEN_COLUMNS, glyph);
        }
    }

    static std::string blank(int columns) { return std::string(static_cast<std::size_t>(columns), ' '); }
};

TEST_F(playfield_test,
       status_panel_of_one_player_fills_rows_2_to_4_with_values_in_column_74_and_the_keys_on_25)
{
    player1.health = 5;
    player1.score = -1234;
    player1.level = 3;
    // Player 2's score must not appear with one player.
    player2.score = 999;
    draw_status();
    EXPECT_EQ(row(1), blank(80));
    // Labels start at column 62 and are padded so each value begins at column 74, as Health: and
    // five spaces take twelve columns.
    EXPECT_EQ(row(2), blank(61) + "Health:     5      ");
    EXPECT_EQ(row(3), blank(61) + "Score:      -1234  ");
    EXPECT_EQ(row(4), blank(61) + "Level:      3      ");
    for (int line = 5; line <= 24; ++line)
        EXPECT_EQ(row(line), blank(80)) << line;
    EXPECT_EQ(row(25), blank(61) + "p pause  q quit    ");
    EXPECT_EQ(at(74, 2).colour, ink::status);
    EXPECT_EQ(at(62, 25).colour, ink::status);
}

TEST_F(playfield_test, status_panel_of_two_players_adds_rows_6_to_8)
{
    settings.two_players = true;
    player2.health = 2;
    player2.score = 104;
    player2.level = 12;
    draw_status();
    EXPECT_EQ(row(5), blank(80));
    EXPECT_EQ(row(6), blank(61) + "Health2:    2      ");
    EXPECT_EQ(row(7), blank(61) + "Score2:     104    ");
    EXPECT_EQ(row(8), blank(61) + "Level2:     12     ");
    EXPECT_EQ(row(9), blank(80));
    EXPECT_EQ(row(25), blank(61) + "p pause  q quit    ") << "one line of keys for both";
    EXPECT_EQ(at(62, 6).colour, ink::status2) << "player 2's rows have a colour of their own";
    EXPECT_EQ(at(74, 8).colour, ink::status2);
    EXPECT_EQ(at(62, 2).colour, ink::status);
}

// The keys cost a tick nothing once shown, and come back on a cleared screen.
TEST_F(playfield_test, keys_line_is_written_once_and_again_where_it_is_gone)
{
    draw_status();
    // A zero sleep ends the frame; redrawing the same panel then leaves row 25, index SCREEN_ROWS
    // - 1, unchanged.
    console_sleep(std::chrono::milliseconds{0});
    draw_status();
    EXPECT_FALSE(canvas_picture().dirty[SCREEN_ROWS - 1]);
    console_clear();
    draw_status();
    EXPECT_EQ(row(25), blank(61) + "p pause  q quit    ");
}

TEST_F(playfield_test, shorter_value_leaves_no_old_digits_behind)
{
    player1.score = 1000000;
    draw_status();
    player1.score = 86;
    draw_status();
    EXPECT_EQ(row(3), blank(61) + "Score:      86     ");
}

// Seven columns from 74 to 80: a value that does not fit is shown in
// millions, truncated toward zero, and never wraps into the field below.
TEST_F(playfield_test, status_value_of_any_size_stays_in_its_seven_columns)
{
    struct value_case {
        std::int32_t value;
        std::string shown;
    };
    // Seven characters or fewer show whole; 10,000,000 needs eight and shows as 10.0M,
    // -999,999,999 truncates to -999.9M, and the lowest value drops its decimal, as -2147.4M would
    // take eight.
    const value_case cases[] = {
        {9'999'999, "9999999"},          {-999'999, "-999999"},      {10'000'000, "10.0M  "},
        {-1'000'000, "-1.0M  "},         {2'147'483'647, "2147.4M"}, {-999'999'999, "-999.9M"},
        {-2'147'483'647 - 1, "-2147M "},
    };
    // Level stays 1 so row 4 shows whether a long score spilled into it.
    player1.level = 1;
    for (const value_case& test : cases) {
        SCOPED_TRACE(test.value);
        player1.score = test.value;
        draw_status();
        EXPECT_EQ(row(3), blank(61) + "Score:      " + test.shown);
        EXPECT_EQ(row(4), blank(61) + "Level:      1      ");
    }
}

TEST_F(playfield_test, separator_stands_in_column_60_on_every_row)
{
    draw_separator();
    for (int line = 1; line <= SCREEN_ROWS; ++line) {
        EXPECT_EQ(row(line), blank(59) + "|" + blank(20)) << line;
        EXPECT_EQ(at(60, line).colour, ink::separator);
    }
}

TEST_F(playfield_test, ships_at_the_edges_stay_clear_of_the_separator)
{
    settings.two_players = true;
    // Player 1 at 57 covers columns 57 to 59, the last before the separator; player 2 at 1 covers
    // 1 to 3 with a glyph of its own.
    player1.x = 57;
    player2.x = 1;
    draw_separator();
    draw_ships();
    EXPECT_EQ(row(25), "\\^/" + blank(53) + "/=\\|" + blank(20));
    EXPECT_EQ(at(57, 25).colour, ink::ship);
    EXPECT_EQ(at(1, 25).colour, ink::ship2);
}

TEST_F(playfield_test, one_tick_blanks_everything_that_moves_and_draws_it_at_its_new_place)
{
    const std::string status_rows[] = {"Health:     5      ", "Score:      0      ", "Level:      1      "};
    settings.baddie_count = 2;
    // One enemy mid-field, one on row 24 that the tick moves onto row 25, a shot on row 20, and
    // player 1 gliding right from column 20.
    baddies[0] = {30, 10, false, 0xE9};
    baddies[1] = {45, 24, false, 0xEF};
    lasers1[0] = {21, 20, '|', true};
    player1.direction = 2;
    draw_ships();
    draw_baddies();
    draw_lasers();
    EXPECT_FALSE(play_tick());

    // Expected: enemy on row 11, shot on row 19, ship in columns 21 to 23, and the status panel
    // drawn by the tick.
    for (int line = 1; line <= 25; ++line) {
        std::string expected = blank(80);
        if (line >= 2 && line <= 4)
            expected.replace(61, 19, status_rows[line - 2]);
        if (line == 19)
            expected[20] = '|';
        if (line == 25)
            expected.replace(20, 3, "/=\\").replace(61, 15, "p pause  q quit");
        if (line == 11)
            expected.replace(29, 1, "Θ");        // 0xE9 in code page 437
        EXPECT_EQ(row(line), expected) << line;  // the enemy on row 25 is not drawn
    }
    EXPECT_EQ(at(30, 11).colour, ink::enemy);
    EXPECT_EQ(at(21, 19).colour, ink::shot);
    EXPECT_EQ(at(62, 25).colour, ink::status);
}

TEST_F(playfield_test, enemy_on_row_25_is_blanked_in_the_next_erase)
{
    settings.baddie_count = 1;
    baddies[0] = {40, 25, false, 0xE8};
    // The enemy's cell is covered by hand, since an enemy on row 25 is not drawn.
    console_goto(40, 25);
    std::cout << '#';
    erase_objects();
    EXPECT_EQ(at(40, 25).text(), " ");
}

TEST_F(playfield_test, enemy_on_row_0_is_neither_drawn_nor_blanked)
{
    settings.baddie_count = 1;
    baddies[0] = {30, 0, false, 0xE8};
    fill_window('#');
    erase_objects();
    draw_baddies();
    for (int line = 1; line < 25; ++line)
        EXPECT_EQ(row(line), std::string(80, '#')) << line;
    // The only blanks are columns 20 to 22 of row 25, the ship's place cleared by the erase; the
    // enemy on row 0 touches nothing.
    EXPECT_EQ(row(25), std::string(19, '#') + "   " + std::string(58, '#'));
}

}  // namespace
