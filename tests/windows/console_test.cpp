#include "console/keyboard.h"
#include "console/picture.h"
#include "console/presenter.h"
#include "windows/console_input.h"
#include "windows/console_state.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

// What Wine cannot show of the Windows console, told through the console's
// own calls: the player's screen buffer coming back, window size events,
// Ctrl+C typed as a key, and the cells a frame writes. Checked on real
// Windows only, beyond these tests.

namespace {

// Handles that stand for the console's; no call reaches a real one.
HANDLE const input_handle = reinterpret_cast<HANDLE>(0x1100);
HANDLE const player_handle = reinterpret_cast<HANDLE>(0x2200);
HANDLE const game_handle = reinterpret_cast<HANDLE>(0x3300);

struct write_of_cells {
    SMALL_RECT area;
    std::vector<CHAR_INFO> cells;
};

// Every call the console was given, in order, as text, and the cells.
std::vector<std::string> calls;
std::vector<write_of_cells> writes;

std::string handle_name(HANDLE handle)
{
    return handle == input_handle    ? "input"
           : handle == player_handle ? "player"
           : handle == game_handle   ? "game"
                                     : "?";
}

console_calls recording_calls()
{
    return {
        [](HANDLE screen) {
            calls.push_back("active " + handle_name(screen));
            return TRUE;
        },
        [](HANDLE handle, DWORD mode) {
            calls.push_back("mode " + handle_name(handle) + ' ' + std::to_string(mode));
            return TRUE;
        },
        [](HANDLE screen, const wchar_t* text, DWORD length) {
            calls.push_back("text " + handle_name(screen) + ' ' + std::string(text, text + length));
            return TRUE;
        },
        [](HANDLE screen, const CHAR_INFO* cells, COORD size, SMALL_RECT* area) {
            calls.push_back("cells " + handle_name(screen));
            writes.push_back({*area, std::vector<CHAR_INFO>(cells, cells + size.X * size.Y)});
            return TRUE;
        },
        [](HANDLE screen, WORD) {
            calls.push_back("blank " + handle_name(screen));
            return TRUE;
        },
        [](HANDLE screen, bool shown) {
            calls.push_back(std::string(shown ? "show " : "hide ") + handle_name(screen));
            return TRUE;
        },
        [](HANDLE screen, COORD at) {
            calls.push_back("cursor " + handle_name(screen) + ' ' + std::to_string(at.X) + ',' +
                            std::to_string(at.Y));
            return TRUE;
        },
    };
}

class windows_console_test : public testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        writes.clear();
        console_api = recording_calls();
        windows_console& held = held_console;
        held.opened = true;
        held.put_back = false;
        held.input = input_handle;
        held.player_screen = player_handle;
        held.game_screen = game_handle;
        held.input_mode = 0x1F7;
        held.player_mode = 0x3;
        held.size_event = false;
        held.ending = 0;
        keyboard_reset();
    }

    void TearDown() override
    {
        held_console.opened = false;
        held_console.game_screen = INVALID_HANDLE_VALUE;
        console_api = system_console_calls();
    }
};

INPUT_RECORD key_record(bool down, WORD virtual_key, wchar_t character, DWORD state = 0, WORD repeat = 1)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = repeat;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

INPUT_RECORD record_of(WORD type)
{
    INPUT_RECORD record{};
    record.EventType = type;
    return record;
}

TEST_F(windows_console_test, key_presses_become_keys_a_window_size_event_a_resize_and_the_rest_is_dropped)
{
    const INPUT_RECORD events[] = {
        record_of(FOCUS_EVENT),
        record_of(MOUSE_EVENT),
        record_of(MENU_EVENT),
        key_record(true, 'A', L'a', 0, 2),
        key_record(false, 'A', L'a'),
        key_record(true, VK_SHIFT, 0, SHIFT_PRESSED),
        key_record(true, VK_UP, 0, LEFT_CTRL_PRESSED),
        record_of(WINDOW_BUFFER_SIZE_EVENT),
    };
    EXPECT_FALSE(take_events(events, static_cast<DWORD>(std::size(events))));
    std::vector<std::pair<key_kind, int>> keys;
    while (keyboard_has_key()) {
        const typed_key key = keyboard_take();
        keys.emplace_back(key.kind, key.code);
    }
    const std::vector<std::pair<key_kind, int>> expected = {
        {key_kind::plain, 'a'}, {key_kind::plain, 'a'}, {key_kind::extended, 141}};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(held_console.size_event);

    // The device tells it as a resize, at once.
    const device_news news = device_wait(device_now(), false, false);
    EXPECT_TRUE(news.resized);
    EXPECT_FALSE(held_console.size_event);
}

// With processed input off, Ctrl+C comes as the key 3: no key for the
// game, but the end of it, as the control handler's CTRL_C_EVENT is. The
// device tells the console so, which then ends the game.
TEST_F(windows_console_test, ctrl_c_typed_as_the_key_3_ends_the_game)
{
    const INPUT_RECORD typed[] = {key_record(true, 'A', L'a'), key_record(true, 'C', 3, LEFT_CTRL_PRESSED)};
    EXPECT_TRUE(take_events(typed, 2));
    ASSERT_TRUE(keyboard_has_key());
    EXPECT_EQ(keyboard_take().code, 'a');
    EXPECT_FALSE(keyboard_has_key()) << "Ctrl+C is no key";
    const INPUT_RECORD released[] = {key_record(false, 'C', 3, LEFT_CTRL_PRESSED)};
    EXPECT_FALSE(take_events(released, 1));

    EXPECT_FALSE(device_leaving());
    held_console.ending = CTRL_C_EVENT + 1;
    EXPECT_TRUE(device_leaving());
    EXPECT_TRUE(device_wait(device_clock::time_point::max(), true, false).ending);
    held_console.ending = 0;
}

TEST_F(windows_console_test, the_players_screen_buffer_comes_back_with_its_modes_and_then_the_farewell)
{
    held_console.game_screen = INVALID_HANDLE_VALUE;
    device_close("Bye\r\n", device_now());
    const std::vector<std::string> expected = {"active player", "mode player 3", "mode input 503",
                                               "text player Bye\r\n"};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(held_console.opened);

    // Once: a crash after the way out changes nothing.
    calls.clear();
    restore_console();
    EXPECT_TRUE(calls.empty());
}

// A frame's changes go out as one write of cells; an unchanged frame costs
// nothing, and a repaint blanks the buffer and writes every cell again.
TEST_F(windows_console_test, a_frame_is_one_write_of_the_cells_that_changed)
{
    presenter_reset({80, 25});
    picture drawing;
    picture_clear(drawing);
    drawing.cursor_shown = false;
    picture_goto(drawing, 10, 3);
    drawing.colour = ink::enemy;
    picture_put(drawing, narrow_cell("\xce\xa6"));  // Φ
    picture_goto(drawing, 20, 25);
    drawing.colour = ink::ship;
    for (const char* part : {"/", "=", "\\"})
        picture_put(drawing, narrow_cell(part));

    present(drawing, asking::nothing);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(calls.front(), "blank game");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "hide game"), calls.end());
    EXPECT_EQ(writes[0].area.Left, 9);
    EXPECT_EQ(writes[0].area.Top, 2);
    EXPECT_EQ(writes[0].area.Right, 21);
    EXPECT_EQ(writes[0].area.Bottom, 24);
    EXPECT_EQ(writes[0].cells.front().Char.UnicodeChar, L'\x03a6');
    EXPECT_EQ(writes[0].cells.back().Char.UnicodeChar, L'\\');
    EXPECT_FALSE(drawing.any_dirty);

    calls.clear();
    present(drawing, asking::nothing);
    EXPECT_TRUE(calls.empty());

    picture_goto(drawing, 10, 3);
    drawing.colour = ink::plain;
    picture_put(drawing, narrow_cell(" "));
    present(drawing, asking::nothing);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].cells.size(), 1u);
    EXPECT_EQ(writes[1].area.Left, 9);
    EXPECT_EQ(writes[1].area.Top, 2);

    calls.clear();
    presenter_repaint({80, 25});
    present(drawing, asking::nothing);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(calls.front(), "blank game");
    EXPECT_EQ(writes[2].area.Left, 19);
    EXPECT_EQ(writes[2].area.Bottom, 24);
}

// A window of 24 rows shows the picture from its second row while the
// bottom row is in use, as a terminal of that size does.
TEST_F(windows_console_test, a_window_of_24_rows_is_written_the_rows_it_shows)
{
    presenter_reset({80, 24});
    picture drawing;
    picture_clear(drawing);
    drawing.cursor_shown = false;
    picture_goto(drawing, 10, 3);
    picture_put(drawing, narrow_cell("x"));
    picture_goto(drawing, 20, 25);
    picture_put(drawing, narrow_cell("/"));
    present(drawing, asking::nothing);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].area.Top, 1);
    EXPECT_EQ(writes[0].area.Bottom, 23);
    EXPECT_EQ(writes[0].cells.front().Char.UnicodeChar, L'x');
    EXPECT_EQ(writes[0].cells.back().Char.UnicodeChar, L'/');

    // With the bottom row blank again the window shows rows 1 to 24.
    picture_goto(drawing, 20, 25);
    picture_put(drawing, narrow_cell(" "));
    present(drawing, asking::nothing);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].area.Top, 1);
    EXPECT_EQ(writes[1].area.Bottom, 23);
    EXPECT_EQ(writes[1].cells.front().Char.UnicodeChar, L' ') << "x leaves the row above";
    EXPECT_EQ(writes[1].cells.back().Char.UnicodeChar, L' ') << "/ leaves the bottom row";
    bool x_one_lower = false;
    for (const CHAR_INFO& cell : writes[1].cells)
        x_one_lower = x_one_lower || cell.Char.UnicodeChar == L'x';
    EXPECT_TRUE(x_one_lower);
}

}  // namespace
