#include "windows/buffer_size.h"

#include "console/picture.h"
#include "windows/console_state.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Four times a second: a player who enlarges the window sees the game come
// back at once, and a game that waits costs nothing.
constexpr DWORD watch_period_ms = 250;

window_size window_of(const CONSOLE_SCREEN_BUFFER_INFO& information)
{
    return {information.srWindow.Right - information.srWindow.Left + 1,
            information.srWindow.Bottom - information.srWindow.Top + 1};
}

}  // namespace

COORD game_buffer_size(window_size window)
{
    return {static_cast<SHORT>(std::clamp(window.columns, SCREEN_COLUMNS, SHRT_MAX)),
            static_cast<SHORT>(std::clamp(window.rows, SCREEN_ROWS, SHRT_MAX))};
}

window_size visible_window(HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!console_api.screen_information(screen, information))
        return {0, 0};
    return window_of(information);
}

// Only a size that differs is set: a set, even one that changes nothing,
// comes back as a window-size event (under Wine at least), which would
// bring the game here again at once, and again.
bool follow_window()
{
    windows_console& held = held_console;
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!console_api.screen_information(held.game_screen, information))
        return std::exchange(held.size_event, false);
    const window_size window = window_of(information);
    if (!held.size_event && window == held.window)
        return false;
    held.size_event = false;
    held.window = window;
    const COORD wanted = game_buffer_size(window);
    if (wanted.X != information.dwSize.X || wanted.Y != information.dwSize.Y)
        console_api.set_buffer_size(held.game_screen, wanted);
    return true;
}

DWORD window_watch_ms()
{
    const windows_console& held = held_console;
    const COORD least = game_buffer_size(held.window);
    const bool smaller_than_buffer = held.window.columns < least.X || held.window.rows < least.Y;
    return held.legacy || smaller_than_buffer ? watch_period_ms : INFINITE;
}
