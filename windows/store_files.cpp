#include "windows/store_files.h"

namespace {

DWORD attributes(const wchar_t* name) { return GetFileAttributesW(name); }

HANDLE open(const wchar_t* name, DWORD access, DWORD disposition, DWORD flags)
{
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// ReplaceFileW takes the place of a file that others hold open, which
// MoveFileExW cannot do under Wine; it needs a file to replace.
BOOL replace(const wchar_t* from, const wchar_t* to)
{
    if (GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES &&
        ReplaceFileW(to, from, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return TRUE;
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

store_file_calls system_file_calls() { return {attributes, open, replace}; }

store_file_calls store_files{attributes, open, replace};
