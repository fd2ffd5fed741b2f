/*
 * Tests for showing the picture in a window that may be one row short of it. first_row_shown picks
 * which picture row stands at the window's top, and window_too_small sets the smallest window
 * taken. The short_window_test fixture runs the title, play and game-over screens on an 80x24
 * memory terminal, where the terminal's rows must equal the picture's, moved one row up once the
 * bottom row is in use.
 */
#include "game_fixture.h"

#include "console/playfield.h"
#include "console/window_rows.h"
#include "screens/game_over.h"
#include "screens/title_menu.h"

#include <iostream>
#include <string>

using namespace std::chrono_literals;

namespace {

TEST(window_rows, a_window_of_24_rows_starts_one_row_down_only_while_the_bottom_row_is_in_use)
{
    struct window_case {
        const char* what;
        window_size window;
        int text_row;  // where a character stands, or 0 for none
        int cursor_row;
        bool cursor_shown;
        int first;
    };
    // The first row shown is 2 only in a window of 24 rows, and only when row 25 holds a character
    // or the cursor shown there. A character on row 24, or a hidden cursor on row 25, keeps it at
    // 1, and a window of 25 rows or more always starts at 1.
    const window_case cases[] = {
        {"80x25 with the bottom row in use", {80, 25}, 25, 25, true, 1},
        {"a taller window", {100, 30}, 25, 1, false, 1},
        {"80x24, text above the bottom row", {80, 24}, 24, 24, true, 1},
        {"80x24, a character on the bottom row", {80, 24}, 25, 1, false, 2},
        {"80x24, the cursor shown on the bottom row", {80, 24}, 3, 25, true, 2},
        {"80x24, a hidden cursor there", {80, 24}, 0, 25, false, 1},
    };
    for (const window_case& test : cases) {
        SCOPED_TRACE(test.what);
        picture drawn;
        picture_clear(drawn);
        if (test.text_row != 0) {
            picture_goto(drawn, 80, test.text_row);
            picture_put(drawn, narrow_cell("x"));
        }
        picture_goto(drawn, 1, test.cursor_row);
        drawn.cursor_shown = test.cursor_shown;
        EXPECT_EQ(first_row_shown(drawn, test.window), test.first);
    }
    // 80x24 is the smallest window taken; one row or one column less is too small.
    EXPECT_FALSE(window_too_small({80, 24}));
    EXPECT_TRUE(window_too_small({80, 23}));
    EXPECT_TRUE(window_too_small({79, 30}));
}

// The whole game on a terminal of 80x24, as most terminals open.
class short_window_test : public game_test {
protected:
    void SetUp() override
    {
        // The fixture's console is closed and opened again on a device of 80x24, so the whole test
        // runs on the short window.
        game_test::SetUp();
        console_close();
        memory_device_reset({80, 24});
        console_open();
    }

    // The terminal's rows are the picture's from `first` on.
    static void expect_rows_from(int first)
    {
        // Terminal row `line` shows picture row line + first - 1: with first at 2, row 1 shows
        // picture row 2 and row 24 shows row 25.
        for (int line = 1; line <= 24; ++line)
            EXPECT_EQ(trimmed(memory_device_row(line)), trimmed(row(line + first - 1))) << "row " << line;
    }

    // A mark taken here lets a test look at only the output sent after a step.
    static std::size_t sent_so_far() { return memory_device_output().size(); }
    static std::string sent_since(std::size_t mark) { return memory_device_output().substr(mark); }
};

TEST_F(short_window_test, the_title_shows_from_its_first_line_until_the_text_reaches_the_bottom_row)
{
    memory_device_type("1");
    memory_device_type("9");
    memory_device_type("3");
    title_menu();
    console_sleep(0ms);
    EXPECT_EQ(trimmed(memory_device_row(1)), "        WELCOME TO GLYPHSTORM: VERSION 1.11");
    expect_rows_from(1);

    // Seven lines more reach the bottom row: the window goes one row down the
    // picture as a terminal scrolls, by a line feed, and paints nothing again.
    const std::size_t mark = sent_so_far();
    std::cout << "\n1\n2\n3\n4\n5\n6\n7";
    console_sleep(0ms);
    expect_rows_from(2);
    EXPECT_EQ(trimmed(memory_device_row(24)), "7");
    const std::string sent = sent_since(mark);
    // No clear-screen sequence and fewer than 40 bytes: the move down came from the line feed, not
    // from painting the window again.
    EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos) << testing::PrintToString(sent);
    EXPECT_LT(sent.size(), 40u) << testing::PrintToString(sent);

    // Running text goes on scrolling the window with the picture.
    std::cout << "\n8\n9";
    console_sleep(0ms);
    expect_rows_from(2);
    EXPECT_EQ(trimmed(memory_device_row(24)), "9");
}

TEST_F(short_window_test, play_shows_the_field_below_its_top_row_with_the_ships_on_the_bottom_row)
{
    settings.two_players = true;
    settings.baddie_count = 1;
    // The one enemy stands on picture row 1, the row the short window hides.
    baddies[0] = {30, 1, false, 0xE8};
    console_hide_cursor();
    console_begin_play();
    console_clear();
    draw_separator();
    draw_baddies();
    draw_ships();
    draw_status();
    console_sleep(0ms);
    expect_rows_from(2);
    // Terminal row 1 shows picture row 2, with the status text starting at column 60.
    EXPECT_EQ(trimmed(memory_device_row(1)), std::string(59, ' ') + "| Health:     5");
    EXPECT_NE(memory_device_row(24).find("/=\\"), std::string::npos) << memory_device_row(24);
    EXPECT_EQ(memory_device_row(24).find("Φ"), std::string::npos) << "the enemy on row 1 is out of view";

    // Made 80x25 and back, the window shows all of it, then the same again.
    memory_device_resize({80, 25});
    console_sleep(10ms);
    for (int line = 1; line <= SCREEN_ROWS; ++line)
        EXPECT_EQ(trimmed(memory_device_row(line)), trimmed(row(line))) << "row " << line;
    memory_device_resize({80, 24});
    console_sleep(10ms);
    expect_rows_from(2);
}

TEST_F(short_window_test, the_game_over_screen_shows_as_at_80x25_one_row_higher)
{
    // A table of three, in which 500 beats the lowest score of 10.
    start_from_table({{"Bo", "Cy", "Di"}, {900, 800, 10}});
    console_hide_cursor();
    console_begin_play();
    console_clear();
    draw_separator();
    console_sleep(0ms);
    player1.score = 500;
    console_end_play();
    memory_device_type("Ann\n");
    game_over(500);
    std::cout << "Press space to quit...";
    console_sleep(0ms);
    expect_rows_from(2);
    EXPECT_EQ(trimmed(memory_device_row(24)), "Press space to quit...");
    // The new entry lists at picture row 24, shown one row higher.
    EXPECT_EQ(trimmed(memory_device_row(23)), "Ann    500");
    EXPECT_EQ(trimmed(memory_device_row(19)),
              "Congrats player 1, enter your name for the high score list: Ann");
}

}  // namespace
