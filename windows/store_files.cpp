/*
 * Supplies the system's own file calls for the high-score store as thin wrappers over Win32, and
 * fills store_files with them; system_file_calls returns a fresh set, so a test that swapped calls
 * can put them back.
 */
#include "windows/store_files.h"

namespace {

DWORD attributes(const wchar_t* name) { return GetFileAttributesW(name); }

HANDLE open(const wchar_t* name, DWORD access, DWORD disposition, DWORD flags)
{
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

BOOL move(const wchar_t* from, const wchar_t* to)
{
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

BOOL replace(const wchar_t* replaced, const wchar_t* replacement)
{
    // No backup name is given, so no copy of the old table is kept, and merge errors over
    // attributes or access lists do not fail the replace.
    return ReplaceFileW(replaced, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

}  // namespace

// Returns by value, so callers can change single calls in a copy.
store_file_calls system_file_calls() { return {attributes, open, move, replace}; }

store_file_calls store_files{attributes, open, move, replace};
