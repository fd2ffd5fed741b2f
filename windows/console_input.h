#pragma once

#include <windows.h>

// The console's input events, read off as they come: key presses become
// the keyboard's keys, a new window size is told to the device, and the
// rest (key releases, focus, menu and mouse events) is dropped, so that the
// input handle is not left signalled. Ctrl+C typed as the key 3 is no key:
// it ends the game, as the control handler's Ctrl+C does.

// Reads every event waiting, without waiting, unless enough keys wait
// already. Notes the end of input when the console cannot be read.
void take_console_input();

// Takes in events read from the console: what take_console_input does with
// them, for the tests to feed. True when one of them was Ctrl+C.
bool take_events(const INPUT_RECORD* events, DWORD count);
