#include <windows.h>

#include <iterator>

// A plain console program that waits for a key in ReadConsoleInputW, in
// the game's input mode: the yardstick the end-to-end test sets the game's
// idle waits beside, since Wine's console costs something even there.
int main()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode))
        return 1;
    SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    constexpr wchar_t waiting[] = L"Waiting for a key\r\n";
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), waiting, static_cast<DWORD>(std::size(waiting) - 1),
                  &written, nullptr);
    for (;;) {
        INPUT_RECORD event{};
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &event, 1, &count))
            break;
        if (count == 1 && event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown)
            break;
    }
    SetConsoleMode(input, mode);
    return 0;
}
