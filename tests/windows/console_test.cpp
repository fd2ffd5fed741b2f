#include "console/console_exit.h"
#include "console/keyboard.h"
#include "console/picture.h"
#include "console/presenter.h"
#include "windows/buffer_size.h"
#include "windows/console_input.h"
#include "windows/console_state.h"

#include "../test_time.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// What Wine cannot show of the Windows console, told through the console's
// own calls: the player's screen buffer, cursor and title coming back, a
// console that refuses the game, the buffer's size on a console whose
// window changes without telling, window size events, Ctrl+C typed as a
// key, and the cells a frame writes. Checked on real Windows only, beyond
// these tests.

namespace {

using namespace std::chrono_literals;

// Handles that stand for the console's; no call reaches a real one. The
// game's buffer is an event of the test's own, which the game may close.
HANDLE const input_handle = reinterpret_cast<HANDLE>(0x1100);
HANDLE const player_handle = reinterpret_cast<HANDLE>(0x2200);
HANDLE game_handle = nullptr;

struct write_of_cells {
    SMALL_RECT area;
    std::vector<CHAR_INFO> cells;
};

// Every call the console was given, in order, as text, and the cells.
std::vector<std::string> calls;
std::vector<write_of_cells> writes;

// The game's buffer as the console holds it: its size, and the size of
// the window onto it, which the player may change at any time.
std::atomic<SHORT> buffer_columns{80};
std::atomic<SHORT> buffer_rows{25};
std::atomic<SHORT> window_columns{80};
std::atomic<SHORT> window_rows{25};
// The call that refuses, as its text begins; empty when none does.
std::string refusing;

std::string handle_name(HANDLE handle)
{
    return handle == input_handle    ? "input"
           : handle == player_handle ? "player"
           : handle == game_handle   ? "game"
                                     : "?";
}

std::string narrow(const wchar_t* text) { return std::string(text, text + wcslen(text)); }

BOOL record(std::string call)
{
    const bool refused = !refusing.empty() && call.starts_with(refusing);
    calls.push_back(std::move(call));
    if (refused)
        SetLastError(ERROR_ACCESS_DENIED);
    return refused ? FALSE : TRUE;
}

console_calls recording_calls()
{
    return {
        [](HANDLE screen) { return record("active " + handle_name(screen)); },
        [](HANDLE handle, DWORD mode) {
            return record("mode " + handle_name(handle) + ' ' + std::to_string(mode));
        },
        [](HANDLE screen, const wchar_t* text, DWORD length) {
            return record("text " + handle_name(screen) + ' ' + std::string(text, text + length));
        },
        [](HANDLE screen, const CHAR_INFO* cells, COORD size, SMALL_RECT* area) {
            writes.push_back({*area, std::vector<CHAR_INFO>(cells, cells + size.X * size.Y)});
            return record("cells " + handle_name(screen));
        },
        [](HANDLE screen, WORD) { return record("blank " + handle_name(screen)); },
        [](HANDLE screen, bool shown) {
            return record(std::string(shown ? "show " : "hide ") + handle_name(screen));
        },
        [](HANDLE screen, COORD at) {
            return record("cursor " + handle_name(screen) + ' ' + std::to_string(at.X) + ',' +
                          std::to_string(at.Y));
        },
        [](HANDLE screen, const CONSOLE_CURSOR_INFO& cursor) {
            return record("cursor info " + handle_name(screen) + ' ' + std::to_string(cursor.dwSize) +
                          (cursor.bVisible ? " shown" : " hidden"));
        },
        [](const wchar_t* title) { return record("title " + narrow(title)); },
        // Asked for often, and so not recorded.
        [](HANDLE, CONSOLE_SCREEN_BUFFER_INFO& information) {
            information = {};
            information.dwSize = {buffer_columns, buffer_rows};
            information.srWindow = {0, 0, static_cast<SHORT>(window_columns - 1),
                                    static_cast<SHORT>(window_rows - 1)};
            return TRUE;
        },
        [](HANDLE screen, COORD size) {
            buffer_columns = size.X;
            buffer_rows = size.Y;
            return record("buffer " + handle_name(screen) + ' ' + std::to_string(size.X) + 'x' +
                          std::to_string(size.Y));
        },
    };
}

class windows_console_test : public testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        writes.clear();
        refusing.clear();
        buffer_columns = window_columns = 80;
        buffer_rows = window_rows = 25;
        console_api = recording_calls();
        game_handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        windows_console& held = held_console;
        held.opened = true;
        held.put_back = false;
        held.input = input_handle;
        held.player_screen = player_handle;
        held.game_screen = game_handle;
        held.input_mode = 0x1F7;
        held.player_mode = 0x3;
        held.player_cursor = {25, TRUE};
        held.player_cursor_known = true;
        held.player_title = L"Command Prompt";
        held.legacy = false;
        held.window = {80, 25};
        held.size_event = false;
        held.input_ended = false;
        held.ending = 0;
        keyboard_reset();
    }

    void TearDown() override
    {
        windows_console& held = held_console;
        if (held.game_screen == game_handle)
            CloseHandle(game_handle);
        held.opened = false;
        held.game_screen = INVALID_HANDLE_VALUE;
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

TEST_F(windows_console_test,
       the_players_screen_buffer_comes_back_with_its_cursor_modes_and_title_then_the_farewell)
{
    device_close("Bye\r\n", device_now());
    const std::vector<std::string> expected = {"active player",        "cursor info player 25 shown",
                                               "mode player 3",        "mode input 503",
                                               "title Command Prompt", "text player Bye\r\n"};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(held_console.opened);

    // Once: a crash after the way out changes nothing.
    calls.clear();
    restore_console();
    EXPECT_TRUE(calls.empty());
}

// The game's console: keys without echo, its own title, then its own
// buffer, sized and blank. A console that refuses a mode or the game's
// buffer is given back at once, and the game ends with the reason.
TEST_F(windows_console_test, the_console_is_taken_or_given_back_with_what_it_refused)
{
    const std::vector<std::string> taken = {"mode input 136",   "mode game 7", "mode game 3",
                                            "title Glyphstorm", "active game", "blank game"};
    const std::vector<std::string> given_back = {"active player", "cursor info player 25 shown",
                                                 "mode player 3", "mode input 503", "title Command Prompt"};
    take_console();
    EXPECT_EQ(calls, taken);
    EXPECT_FALSE(held_console.legacy);

    struct refusal {
        std::string call;
        std::string message;
        std::size_t calls_before;  // the calls that went before the refused one and the giving back
    };
    const refusal refusals[] = {
        {"mode input", "cannot read keys from the console: ", 1},
        {"mode game 3", "cannot set up the game's screen buffer: ", 3},
        {"active game", "cannot show the game's screen buffer: ", 5},
    };
    for (const refusal& one : refusals) {
        TearDown();
        SetUp();
        refusing = one.call;
        try {
            take_console();
            ADD_FAILURE() << one.call << " refused, and the game went on";
        }
        catch (const console_exit& end) {
            EXPECT_EQ(end.status, 1);
            EXPECT_TRUE(end.message.starts_with(one.message)) << end.message;
            EXPECT_GT(end.message.size(), one.message.size()) << "the system's reason follows";
        }
        ASSERT_EQ(calls.size(), one.calls_before + given_back.size()) << one.call;
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(one.calls_before),
                                           calls.end()),
                  given_back)
            << one.call;
        EXPECT_FALSE(held_console.opened);
        EXPECT_EQ(held_console.game_screen, INVALID_HANDLE_VALUE) << "the game's buffer is closed";
    }

    // The legacy console knows no VT mode, and refuses it.
    TearDown();
    SetUp();
    refusing = "mode game 7";
    take_console();
    EXPECT_TRUE(held_console.legacy);
    EXPECT_TRUE(held_console.opened);
}

// The buffer is the window's size, and never smaller than the picture, so
// that a window too small can always be enlarged to go on.
TEST_F(windows_console_test, the_game_buffer_is_the_windows_size_and_at_least_80x25)
{
    struct sizes {
        window_size window;
        COORD buffer;
    };
    const sizes table[] = {
        {{80, 25}, {80, 25}},   {{60, 20}, {80, 25}},
        {{80, 24}, {80, 25}},   {{79, 40}, {80, 40}},
        {{120, 10}, {120, 25}}, {{132, 50}, {132, 50}},
        {{0, 0}, {80, 25}},     {{40000, 40000}, {32767, 32767}},
    };
    for (const sizes& one : table) {
        const COORD buffer = game_buffer_size(one.window);
        EXPECT_EQ(buffer.X, one.buffer.X) << one.window.columns << 'x' << one.window.rows;
        EXPECT_EQ(buffer.Y, one.buffer.Y) << one.window.columns << 'x' << one.window.rows;
    }

    // A window made smaller: the buffer stays 80x25, and the game sees the
    // window's size; larger: the buffer grows with it. A size event that
    // changes nothing sets nothing: a set would come back as another event.
    window_columns = 70;
    window_rows = 20;
    EXPECT_TRUE(follow_window());
    EXPECT_TRUE(calls.empty()) << calls.front();
    EXPECT_EQ(device_size(), (window_size{70, 20}));
    window_columns = 100;
    window_rows = 30;
    EXPECT_TRUE(follow_window());
    EXPECT_EQ(calls, std::vector<std::string>{"buffer game 100x30"});
    calls.clear();
    held_console.size_event = true;
    EXPECT_TRUE(follow_window());
    EXPECT_FALSE(follow_window());
    EXPECT_TRUE(calls.empty()) << calls.front();
}

// Where the console may change the window without an event (its window
// shows less than the buffer, or the legacy console), a wait looks at the
// window now and then; elsewhere only each wait does, at its start, and a
// game that waits wakes for nothing else.
TEST_F(windows_console_test, a_window_that_changes_without_an_event_is_seen)
{
    windows_console& held = held_console;
    held.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    held.input = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    EXPECT_EQ(window_watch_ms(), INFINITE);
    held.legacy = true;
    EXPECT_NE(window_watch_ms(), INFINITE);
    held.legacy = false;

    window_columns = 80;
    window_rows = 24;
    ASSERT_TRUE(device_wait(device_now(), true, false).resized);
    EXPECT_NE(window_watch_ms(), INFINITE);
    EXPECT_EQ(buffer_rows, 25);

    // The player enlarges the window while the game waits at the notice.
    std::thread player([] {
        std::this_thread::sleep_for(100ms);
        window_rows = 25;
    });
    const device_clock::time_point start = device_now();
    const device_news news = device_wait(start + 10s, true, false);
    player.join();
    EXPECT_TRUE(news.resized);
    EXPECT_FALSE(news.input);
    EXPECT_LT(device_now() - start, scaled(2s));
    EXPECT_EQ(device_size(), (window_size{80, 25}));
    EXPECT_EQ(window_watch_ms(), INFINITE);

    // A window of the buffer's size: the wait lasts to its deadline, and the
    // next one sees the change.
    std::thread shrinking([] {
        std::this_thread::sleep_for(50ms);
        window_rows = 22;
    });
    const device_news quiet = device_wait(device_now() + 300ms, true, false);
    shrinking.join();
    EXPECT_FALSE(quiet.resized);
    EXPECT_TRUE(device_wait(device_now(), true, false).resized);
    EXPECT_EQ(device_size(), (window_size{80, 22}));

    CloseHandle(held.wake);
    CloseHandle(held.input);
    held.wake = nullptr;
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
