#include "game_fixture.h"

#include "console/escapes.h"
#include "console/picture.h"
#include "console/playfield.h"
#include "console/presenter.h"
#include "game/tick.h"

#include <iostream>
#include <string>

using namespace std::chrono_literals;

namespace {

// The one picture reaches the terminal the same way for running text and
// for play: the terminal shows what was drawn, cell for cell, and the
// cursor stands where the text goes on while it shows.
class presenter_test : public game_test {
protected:
    static bool terminal_shows_the_picture()
    {
        for (int line = 1; line <= SCREEN_ROWS; ++line)
            if (trimmed(memory_device_row(line)) != trimmed(row(line)))
                return false;
        return true;
    }

    // What the terminal takes for one frame of `text`.
    static std::string frame_of(const std::string& text)
    {
        const std::size_t before = memory_device_output().size();
        std::cout << text;
        console_sleep(0ms);
        return memory_device_output().substr(before);
    }
};

TEST_F(presenter_test, running_text_that_scrolls_is_sent_as_line_feeds_and_the_rows_they_bring)
{
    for (const window_size window : {window_size{80, 25}, window_size{100, 30}}) {
        SCOPED_TRACE(std::to_string(window.columns) + 'x' + std::to_string(window.rows));
        memory_device_reset(window);
        console_open();
        for (int line = 1; line <= 30; ++line)
            std::cout << "line " << line << " of the listing\n";
        console_sleep(0ms);
        EXPECT_TRUE(terminal_shows_the_picture());

        // One more line scrolls every row: a line feed and the new row, no repaint.
        const std::string sent = frame_of("one line more\n");
        EXPECT_TRUE(terminal_shows_the_picture());
        EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos);
        EXPECT_LT(sent.size(), 40u) << testing::PrintToString(sent);
        EXPECT_EQ(trimmed(memory_device_row(24)), "one line more");
        EXPECT_EQ(trimmed(memory_device_row(window.rows)), "");

        // Three lines at once are three line feeds on the last row; any
        // after them are moves among the rows they brought.
        const std::string three = frame_of("a\nb\nc\n");
        const std::string scroll = "\x1b[" + std::to_string(window.rows) + "H\n\n\n";
        ASSERT_GT(three.size(), scroll.size()) << testing::PrintToString(three);
        EXPECT_EQ(three.substr(0, scroll.size()), scroll) << testing::PrintToString(three);
        EXPECT_NE(three[scroll.size()], '\n') << testing::PrintToString(three);
        EXPECT_TRUE(terminal_shows_the_picture());

        // A whole window of lines and more is painted afresh.
        std::string many;
        for (int line = 0; line < 40; ++line)
            many += "more " + std::to_string(line) + '\n';
        frame_of(many);
        EXPECT_TRUE(terminal_shows_the_picture());
    }
}

TEST_F(presenter_test, a_shown_cursor_stands_after_the_prompt_and_a_hidden_one_stays_hidden)
{
    std::cout << "Enter your choice: ";
    console_sleep(0ms);
    memory_cursor cursor = memory_device_cursor();
    EXPECT_TRUE(cursor.shown);
    EXPECT_EQ(cursor.column, 20);
    EXPECT_EQ(cursor.row, 1);

    console_goto(10, 12);
    console_sleep(0ms);
    cursor = memory_device_cursor();
    EXPECT_EQ(cursor.column, 10);
    EXPECT_EQ(cursor.row, 12);

    console_hide_cursor();
    std::cout << "x";
    console_sleep(0ms);
    EXPECT_FALSE(memory_device_cursor().shown);

    // After a stop the terminal is told again.
    memory_device_suspend();
    console_sleep(10ms);
    EXPECT_FALSE(memory_device_cursor().shown);
    EXPECT_TRUE(terminal_shows_the_picture());
}

// Bad keys at the menu: each costs the terminal a line feed and a row of
// text, never a repaint, however many come at once.
TEST_F(presenter_test, a_flood_of_bad_keys_at_the_menu_costs_one_row_a_key)
{
    std::cout << "Enter your choice: ";
    console_sleep(0ms);
    const std::size_t before = memory_device_output().size();
    constexpr int keys = 2000;
    memory_device_type(std::string(keys, 'x'));
    for (int key = 0; key < keys; ++key) {
        ASSERT_EQ(console_read_key(), 'x');
        std::cout << "\nNot a valid option, choose again: ";
    }
    console_sleep(0ms);
    const std::string sent = memory_device_output().substr(before);
    EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos);
    EXPECT_LT(sent.size() / keys, 60u);
    EXPECT_TRUE(terminal_shows_the_picture());
}

// Play and text share the picture: the game-over text lands on the play
// screen's rows as they were drawn.
TEST_F(presenter_test, text_after_play_is_sent_as_changes_of_the_same_picture)
{
    settings.baddie_count = 20;
    console_hide_cursor();
    console_begin_play();
    console_clear();
    draw_separator();
    for (int tick = 0; tick < 10; ++tick) {
        play_tick();
        console_sleep(30ms);
    }
    EXPECT_TRUE(terminal_shows_the_picture());
    console_end_play();
    console_clear();
    console_goto(1, 23);
    std::cout << "You've died, your final score was: 0\n";
    console_sleep(0ms);
    EXPECT_TRUE(terminal_shows_the_picture());
    EXPECT_EQ(trimmed(memory_device_row(23)), "You've died, your final score was: 0");
}

// Each request stands where its answer times what the pacing wants: after
// the changes it times the link and the lag; around changes held back, the
// first, on a link with nothing of the game's ahead of it, times the link
// alone. Nothing to send asks nothing, and a request still queued is not
// joined by another.
TEST_F(presenter_test, requests_stand_where_they_were_asked_for_and_one_at_a_time)
{
    picture wanted;
    picture_clear(wanted);
    presenter_reset({SCREEN_COLUMNS, SCREEN_ROWS});
    present(wanted, asking::nothing);

    struct ask_case {
        asking ask;
        std::string_view before;  // what goes ahead of the changes
        int requests;
        std::array<request_kind, 2> kinds;
    };
    const ask_case cases[] = {
        {asking::nothing, "", 0, {}},
        {asking::after_changes, "", 1, {request_kind::after_frame}},
        {asking::around_changes,
         attributes_request,
         2,
         {request_kind::alone, request_kind::after_held_frame}},
    };
    char letter = 'a';
    for (const ask_case& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.ask));
        picture_goto(wanted, 1, 1);
        picture_put(wanted, narrow_cell(std::string(1, letter++)));
        const std::size_t before = memory_device_output().size();
        const presented done = present(wanted, test.ask);
        const std::string sent = memory_device_output().substr(before);
        EXPECT_EQ(done.requests, test.requests);
        EXPECT_EQ(done.kinds, test.kinds);
        EXPECT_EQ(sent.substr(0, test.before.size()), test.before) << testing::PrintToString(sent);
        EXPECT_NE(sent.find(letter - 1), std::string::npos);
        const bool asked_after = sent.ends_with(attributes_request);
        EXPECT_EQ(asked_after, test.requests > 0) << testing::PrintToString(sent);

        // Nothing changed since: nothing goes, however it asks.
        EXPECT_EQ(present(wanted, test.ask).requests, 0);
        EXPECT_EQ(memory_device_output().size(), before + sent.size());
    }

    // The terminal takes part of a frame and its request waits queued: the
    // rest goes with room, and a lone request is not added meanwhile.
    memory_device_stall(2, 1s);
    picture_goto(wanted, 1, 2);
    picture_put(wanted, narrow_cell("z"));
    EXPECT_EQ(present(wanted, asking::after_changes).requests, 0);
    ASSERT_TRUE(presenter_stalled());
    EXPECT_EQ(presenter_ask_again().requests, 0);
    EXPECT_TRUE(device_wait(device_now() + 2s, false, true).room);
    const presented rest = presenter_room();
    EXPECT_EQ(rest.requests, 1);
    EXPECT_EQ(rest.kinds[0], request_kind::after_frame);
    EXPECT_EQ(presenter_ask_again().kinds[0], request_kind::again);
}

// The last request moves the cursor to the bottom row first, so that its
// report, ESC [ 25 ; 1 R, can be told from any key.
TEST_F(presenter_test, the_last_request_asks_where_the_cursor_is_on_the_bottom_row)
{
    console_sleep(0ms);
    const std::size_t before = memory_device_output().size();
    EXPECT_TRUE(presenter_ask_position());
    const std::string sent = memory_device_output().substr(before);
    EXPECT_TRUE(sent.ends_with(position_request)) << testing::PrintToString(sent);
    EXPECT_EQ(memory_device_cursor().row, SCREEN_ROWS);
    EXPECT_EQ(memory_device_cursor().column, 1);
}

}  // namespace
