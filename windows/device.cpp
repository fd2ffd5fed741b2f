#include "console/device.h"

#include "console/console_exit.h"
#include "console/keyboard.h"
#include "windows/buffer_size.h"
#include "windows/console_input.h"
#include "windows/console_state.h"
#include "windows/system_message.h"

#include <windows.h>

// After windows.h, which it needs.
#include <timeapi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// What a console program ended by Ctrl+C leaves with (STATUS_CONTROL_C_EXIT).
constexpr UINT control_c_exit = 0xC000013A;

// Long enough for the main thread to put the console back, short of the
// five seconds Windows gives a closing window.
constexpr DWORD close_wait_ms = 3000;

// The control handler runs on a thread of its own: it tells the main
// thread, which puts the console back. A window that closes, or a log-off,
// ends the process once this returns, so it waits for that first.
BOOL WINAPI on_control(DWORD event)
{
    windows_console& held = held_console;
    held.ending = event + 1;
    SetEvent(held.wake);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(held.restored, close_wait_ms);
    return TRUE;
}

// A crash: the player gets the console back before the process ends.
LONG WINAPI on_crash(EXCEPTION_POINTERS*)
{
    restore_console();
    return EXCEPTION_CONTINUE_SEARCH;
}

std::terminate_handler next_terminate = nullptr;

void on_terminate()
{
    restore_console();
    if (next_terminate)
        next_terminate();
    std::abort();
}

// Without processed input, Ctrl+C is the key 3, and neither line input
// nor echo is wanted; without Quick Edit a click does not freeze the game.
constexpr DWORD game_input_mode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;

constexpr DWORD game_screen_mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

constexpr wchar_t game_title[] = L"Glyphstorm";

// A title is 64 KiB at most, its ending included.
constexpr DWORD longest_title = 32768;

// Empty where the console has none, as under Wine in a terminal: the
// game's title then gives way to an empty one.
std::wstring console_title()
{
    std::wstring title(longest_title, L'\0');
    title.resize(std::min(GetConsoleTitleW(title.data(), longest_title), longest_title - 1));
    return title;
}

// Set and not empty, as NO_COLOR asks.
bool environment_set(const wchar_t* name)
{
    wchar_t start[2];
    return GetEnvironmentVariableW(name, start, 2) > 0;
}

void close_handles()
{
    windows_console& held = held_console;
    if (held.game_screen != INVALID_HANDLE_VALUE)
        CloseHandle(held.game_screen);
    held.game_screen = INVALID_HANDLE_VALUE;
}

// The console as the player had it, the game's buffer gone.
void give_back_console()
{
    windows_console& held = held_console;
    restore_console();
    close_handles();
    held.opened = false;
    SetEvent(held.restored);
}

// What the console refused, and the system's reason.
[[noreturn]] void refused(const char* what)
{
    const DWORD error = GetLastError();
    give_back_console();
    throw console_exit{1, std::string(what) + ": " + system_message(error)};
}

}  // namespace

void take_console()
{
    windows_console& held = held_console;
    if (!console_api.set_mode(held.input, game_input_mode))
        refused("cannot read keys from the console");
    // The legacy console is the one that knows no VT mode.
    held.legacy =
        !console_api.set_mode(held.game_screen, game_screen_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    if (!console_api.set_mode(held.game_screen, game_screen_mode))
        refused("cannot set up the game's screen buffer");
    SetConsoleTextAttribute(held.game_screen, held.plain_attributes);
    console_api.set_title(game_title);
    if (!console_api.set_active_buffer(held.game_screen))
        refused("cannot show the game's screen buffer");
    held.window = {0, 0};
    follow_window();
    console_api.blank(held.game_screen, held.plain_attributes);
}

void device_open()
{
    windows_console& held = held_console;
    if (held.opened)
        return;
    held.input = GetStdHandle(STD_INPUT_HANDLE);
    held.player_screen = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!GetConsoleMode(held.input, &held.input_mode))
        throw console_exit{1, "standard input is not a console"};
    if (!GetConsoleMode(held.player_screen, &held.player_mode) ||
        !GetConsoleScreenBufferInfo(held.player_screen, &information))
        throw console_exit{1, "standard output is not a console"};
    held.plain_attributes = information.wAttributes;
    held.colour = !environment_set(L"NO_COLOR");
    held.player_cursor_known = GetConsoleCursorInfo(held.player_screen, &held.player_cursor) != 0;
    held.player_title = console_title();

    held.game_screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (held.game_screen == INVALID_HANDLE_VALUE)
        throw console_exit{1, "cannot make a screen buffer for the game: " + system_message(GetLastError())};
    // The handlers stay for the process's life, and so do the events they set.
    if (held.wake == nullptr) {
        held.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        held.restored = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(on_control, TRUE);
        SetUnhandledExceptionFilter(on_crash);
        next_terminate = std::set_terminate(on_terminate);
    }
    ResetEvent(held.wake);
    ResetEvent(held.restored);
    held.ending = 0;
    held.size_event = false;
    held.input_ended = false;
    held.put_back = false;
    held.opened = true;

    take_console();
    // The default tick of about 15.6 ms would stretch a pause of 30.
    timeBeginPeriod(1);
}

void device_close(std::string_view farewell, device_clock::time_point)
{
    windows_console& held = held_console;
    if (!held.opened)
        return;
    restore_console();
    // Keys typed ahead are the game's, not the shell's.
    FlushConsoleInputBuffer(held.input);
    const std::wstring text = utf16(farewell);
    if (!text.empty())
        console_api.write_text(held.player_screen, text.data(), static_cast<DWORD>(text.size()));
    timeEndPeriod(1);
    give_back_console();
    // Ended by Ctrl+C, Ctrl+Break or the window closing, the game leaves as
    // any console program so ended does.
    if (held.ending != 0)
        ExitProcess(control_c_exit);
}

// A wait ends for keys, the window, the end of the game or the deadline
// alone; where the console tells no change of the window alone, it also
// looks at the window now and then.
device_news device_wait(device_clock::time_point deadline, bool for_input, bool)
{
    windows_console& held = held_console;
    for (;;) {
        device_news news;
        news.ending = held.ending != 0;
        news.input = for_input && (keyboard_has_key() || held.input_ended);
        news.resized = follow_window();
        if (news.input || news.resized || news.ending)
            return news;

        DWORD timeout = INFINITE;
        if (deadline != device_clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - device_now()).count();
            if (left <= 0)
                return news;
            timeout = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
        }
        const DWORD watch = window_watch_ms();
        // The input handle stays signalled while any event waits, so what is
        // read off is every event, key releases and the rest included.
        const HANDLE handles[] = {held.wake, held.input};
        const DWORD count = held.input_ended || keyboard_full() ? 1 : 2;
        const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, std::min(timeout, watch));
        if (woke == WAIT_TIMEOUT) {
            if (watch >= timeout)
                return news;
        }
        else if (woke == WAIT_OBJECT_0 + 1) {
            take_console_input();
        }
        else if (woke == WAIT_FAILED) {
            held.input_ended = true;
        }
    }
}

// There is no job control on Windows: nothing stops the game, and no other
// job takes its console.
void device_suspend(device_clock::time_point) {}

bool device_in_foreground() { return true; }

bool device_leads_its_job() { return true; }

bool device_leaving() { return held_console.ending != 0; }

window_size device_size()
{
    windows_console& held = held_console;
    return visible_window(held.opened ? held.game_screen : held.player_screen);
}

bool device_colour() { return held_console.colour; }

// The presenter turns the cells' UTF-8 into the console's UTF-16.
bool device_utf8() { return true; }

device_clock::time_point device_now() { return device_clock::now(); }
