#pragma once

#include <windows.h>

#include <string>

// What the system says of an error code (GetLastError), in the player's
// language, as UTF-8 and without the line break it ends with; the code
// itself where the system has no words for it.
std::string system_message(DWORD code);
