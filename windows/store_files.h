#pragma once

#include <windows.h>

// The file calls of the high-score store that a test may take over, to
// show it what Wine cannot: a link (a reparse point) where the table is, a
// folder that takes no new file, which a user with every right on it never
// sees, and a table another program holds open. Every open shares read,
// write and delete access, so that a game's open table never keeps another
// one from replacing it.
struct store_file_calls {
    DWORD (*attributes)(const wchar_t* name);                                           // GetFileAttributesW
    HANDLE (*open)(const wchar_t* name, DWORD access, DWORD disposition, DWORD flags);  // CreateFileW
    // MoveFileExW, over a file of that name if there is one, written through:
    // the one step that puts a new table in place.
    BOOL (*move)(const wchar_t* from, const wchar_t* to);
    // ReplaceFileW, of full paths: for a table that another program holds
    // open, which a move cannot take the place of.
    BOOL (*replace)(const wchar_t* replaced, const wchar_t* replacement);
};

// The calls the store makes; the system's own, unless a test put others.
extern store_file_calls store_files;

store_file_calls system_file_calls();
