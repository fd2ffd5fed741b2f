#pragma once

#include "console/device.h"

#include <windows.h>

// The game's screen buffer and the window onto it. The buffer is as large
// as the window, so that it has no scroll bars, and never smaller than the
// picture: the legacy console (Windows 7 and 8.1, or "use legacy console")
// cannot grow a window past its buffer, and a player told to enlarge a
// window too small must be able to. That console, like any console whose
// window shows less than its buffer, tells no change of the window alone:
// the game looks at the window at every wait, and now and then while one
// lasts.

// The buffer for a window of `window`.
COORD game_buffer_size(window_size window);

// What the window of `screen` shows; 0x0 when the console cannot tell.
window_size visible_window(HANDLE screen);

// Looks at the game's window: when it differs from the last seen, or the
// console told of a change, the buffer follows it. True when the window
// may have a new size.
bool follow_window();

// How long a wait may go on before the window is looked at again; INFINITE
// where the console tells every change.
DWORD window_watch_ms();
