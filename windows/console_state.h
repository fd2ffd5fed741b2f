#pragma once

#include "console/device.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

// The Windows console as the game holds it: the player's screen buffer and
// the game's own, the modes found at the start, and what the control
// handler and the console's events have told the game. One record, shared
// by the device, the presenter and the keyboard.
struct windows_console {
    bool opened = false;
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE player_screen = INVALID_HANDLE_VALUE;
    HANDLE game_screen = INVALID_HANDLE_VALUE;
    HANDLE wake = nullptr;      // set by the control handler
    HANDLE restored = nullptr;  // set once the console is put back, for a handler told the window closes
    DWORD input_mode = 0;
    DWORD player_mode = 0;
    // The player's cursor and title, told to the console again on the way
    // out: Wine shows the cursor again only when told so, not when the
    // player's buffer comes back.
    CONSOLE_CURSOR_INFO player_cursor{};
    bool player_cursor_known = false;
    std::wstring player_title;
    WORD plain_attributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    bool colour = true;
    bool legacy = false;       // the legacy console, which has no VT mode
    window_size window{0, 0};  // the game's window as last seen
    bool size_event = false;   // the window may have a new size
    bool input_ended = false;
    // Ctrl+C, Ctrl+Break or the window closing: what the control handler was
    // told, plus one, or 0. The game then ends at once, with the console put
    // back, as a console program ended by Ctrl+C does.
    std::atomic<DWORD> ending{0};
    std::atomic<bool> put_back{false};
};

extern windows_console held_console;

// The console calls that restore and draw, which a test may take over to
// see what Wine does not show: the player's screen buffer coming back, and
// the cells a frame writes.
struct console_calls {
    BOOL (*set_active_buffer)(HANDLE screen);                              // SetConsoleActiveScreenBuffer
    BOOL (*set_mode)(HANDLE handle, DWORD mode);                           // SetConsoleMode
    BOOL (*write_text)(HANDLE screen, const wchar_t* text, DWORD length);  // WriteConsoleW
    // WriteConsoleOutputW
    BOOL (*write_cells)(HANDLE screen, const CHAR_INFO* cells, COORD size, SMALL_RECT* area);
    // Spaces in `attributes` over the whole buffer, the cursor home.
    BOOL (*blank)(HANDLE screen, WORD attributes);
    BOOL (*show_cursor)(HANDLE screen, bool shown);                        // SetConsoleCursorInfo
    BOOL (*place_cursor)(HANDLE screen, COORD at);                         // SetConsoleCursorPosition
    BOOL (*set_cursor)(HANDLE screen, const CONSOLE_CURSOR_INFO& cursor);  // SetConsoleCursorInfo
    BOOL (*set_title)(const wchar_t* title);                               // SetConsoleTitleW
    // GetConsoleScreenBufferInfo
    BOOL (*screen_information)(HANDLE screen, CONSOLE_SCREEN_BUFFER_INFO& information);
    BOOL (*set_buffer_size)(HANDLE screen, COORD size);  // SetConsoleScreenBufferSize
};

extern console_calls console_api;

console_calls system_console_calls();

// Turns the console, found and held in held_console, over to the game: its
// modes, its title and its screen buffer, sized to the window and blank.
// Where the console refuses, puts everything back and throws console_exit
// with what it refused and why: a game drawn where nobody sees it, or that
// reads no keys, would leave the player no way out.
void take_console();

// Puts the player's screen buffer, cursor, title and the console's modes
// back, from any thread, once: for the way out, and for a crash.
void restore_console();

// UTF-8 as the console's UTF-16.
std::wstring utf16(std::string_view bytes);
