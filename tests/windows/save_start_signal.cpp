#include "scores/store.h"

#include <windows.h>

// The game's save hook in the build that tools/windows/save_kills plays:
// as a save starts, under its locks, it makes the file that
// GLYPHSTORM_SAVE_STARTED names, so that the test can kill the game at a
// moment of its choosing within the save. With GLYPHSTORM_SAVE_HOLDS_TABLE
// set it also holds the table open from then on, as another program
// would, so that no move can take its place.
void high_score_save_hook()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"GLYPHSTORM_SAVE_STARTED", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    if (GetEnvironmentVariableW(L"GLYPHSTORM_SAVE_HOLDS_TABLE", nullptr, 0) != 0)
        CreateFileW(L"highscor.sco", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE made =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE)
        CloseHandle(made);
}
