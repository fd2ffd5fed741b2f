/*
 * Holds the one console record and the table of console calls that restoring and drawing go
 * through. Each entry of the default table forwards to the Win32 console function of that kind,
 * and a test can swap console_api for its own. restore_console puts the player's buffer, cursor,
 * modes and title back at most once, so the crash filter, the terminate handler and the way out
 * can all call it. utf16 turns UTF-8 into the text WriteConsoleW takes.
 */
#include "windows/console_state.h"

#include <atomic>

windows_console held_console;

namespace {

BOOL set_active_buffer(HANDLE screen) { return SetConsoleActiveScreenBuffer(screen); }

BOOL set_mode(HANDLE handle, DWORD mode) { return SetConsoleMode(handle, mode); }

BOOL write_text(HANDLE screen, const wchar_t* text, DWORD length)
{
    DWORD written = 0;
    return WriteConsoleW(screen, text, length, &written, nullptr);
}

BOOL write_cells(HANDLE screen, const CHAR_INFO* cells, COORD size, SMALL_RECT* area)
{
    return WriteConsoleOutputW(screen, cells, size, COORD{0, 0}, area);
}

BOOL blank(HANDLE screen, WORD attributes)
{
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!GetConsoleScreenBufferInfo(screen, &information))
        return FALSE;
    // The whole buffer, not just the window, is blanked, so any rows scrolled out of view are
    // cleared too; for example, an 80 by 300 buffer gives 24000 cells.
    const DWORD cells = static_cast<DWORD>(information.dwSize.X) * static_cast<DWORD>(information.dwSize.Y);
    DWORD done = 0;
    return FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &done) &&
           FillConsoleOutputAttribute(screen, attributes, cells, COORD{0, 0}, &done) &&
           SetConsoleCursorPosition(screen, COORD{0, 0});
}

BOOL show_cursor(HANDLE screen, bool shown)
{
    CONSOLE_CURSOR_INFO cursor{};
    if (!GetConsoleCursorInfo(screen, &cursor))
        cursor.dwSize = 25;
    cursor.bVisible = shown;
    return SetConsoleCursorInfo(screen, &cursor);
}

BOOL place_cursor(HANDLE screen, COORD at) { return SetConsoleCursorPosition(screen, at); }

BOOL set_cursor(HANDLE screen, const CONSOLE_CURSOR_INFO& cursor)
{
    return SetConsoleCursorInfo(screen, &cursor);
}

BOOL set_title(const wchar_t* title) { return SetConsoleTitleW(title); }

BOOL screen_information(HANDLE screen, CONSOLE_SCREEN_BUFFER_INFO& information)
{
    return GetConsoleScreenBufferInfo(screen, &information);
}

BOOL set_buffer_size(HANDLE screen, COORD size) { return SetConsoleScreenBufferSize(screen, size); }

}  // namespace

console_calls system_console_calls()
{
    return {set_active_buffer, set_mode,   write_text, write_cells,        blank,          show_cursor,
            place_cursor,      set_cursor, set_title,  screen_information, set_buffer_size};
}

console_calls console_api = system_console_calls();

void restore_console()
{
    windows_console& held = held_console;
    // exchange returns the old flag, so only the first caller of an opened console goes on; a
    // second call, even from another thread, returns at once.
    if (!held.opened || held.put_back.exchange(true))
        return;
    console_api.set_active_buffer(held.player_screen);
    // The cursor is set only if it could be read when the console was opened.
    if (held.player_cursor_known)
        console_api.set_cursor(held.player_screen, held.player_cursor);
    console_api.set_mode(held.player_screen, held.player_mode);
    // Quick Edit is told apart only with ENABLE_EXTENDED_FLAGS set, which the
    // mode read at the start need not have.
    console_api.set_mode(held.input, held.input_mode | ENABLE_EXTENDED_FLAGS);
    console_api.set_title(held.player_title.c_str());
}

std::wstring utf16(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
    // A failed count gives 0, and the text stays empty rather than being sized by a negative
    // number.
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), length);
    return text;
}
