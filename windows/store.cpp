#include "scores/store.h"

#include "scores/store_rules.h"
#include "windows/store_files.h"
#include "windows/system_message.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The names are plain ASCII.
std::wstring wide(std::string_view name) { return {name.begin(), name.end()}; }

// What the screens show, in UTF-8.
std::string utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

// The system's words for `error`, without the full stop its messages end
// with.
std::string system_reason(DWORD error)
{
    std::string reason = system_message(error);
    while (!reason.empty() && std::string_view(". \t\r\n").find(reason.back()) != std::string_view::npos)
        reason.pop_back();
    return reason;
}

std::string last_reason() { return system_reason(GetLastError()); }

// Windows has no words of its own for these.
constexpr const char* folder_reason = "It is a folder";
constexpr const char* unfinished_save_reason = "Another game's save has not finished (highscor.sco.tmp)";

// Fails `result` with `reason`, unless an earlier step gave one.
void fail(store_result& result, const std::string& reason)
{
    if (result.failure.empty())
        result.failure = reason;
}

const std::wstring file_name = wide(table_file_name);
const std::wstring lock_name = wide(lock_file_name);
const std::wstring temporary_name = wide(temporary_file_name);

bool is_open(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

// Closes the handle it holds when it goes.
struct open_handle {
    HANDLE handle;

    explicit open_handle(HANDLE opened) : handle(opened) {}
    ~open_handle()
    {
        if (is_open(handle))
            CloseHandle(handle);
    }
    open_handle(const open_handle&) = delete;
    open_handle& operator=(const open_handle&) = delete;

    // Closes it now, for a caller that must know whether the close worked.
    bool close()
    {
        const HANDLE closing = handle;
        handle = INVALID_HANDLE_VALUE;
        return CloseHandle(closing) != 0;
    }
};

// Windows keeps every other handle off the bytes a lock holds, reads
// included, so the games lock one byte far past the end of any table: the
// lock marks the file and keeps no game from loading it.
OVERLAPPED lock_place()
{
    OVERLAPPED place{};
    place.OffsetHigh = 0x40000000;
    return place;
}

// Released when it goes; a closed handle would release it too, but in its
// own time.
struct held_lock {
    HANDLE file = INVALID_HANDLE_VALUE;

    held_lock() = default;
    ~held_lock() { release(); }
    void release()
    {
        if (is_open(file)) {
            OVERLAPPED place = lock_place();
            UnlockFileEx(file, 0, 1, 0, &place);
        }
        file = INVALID_HANDLE_VALUE;
    }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;

    // Waits for the lock.
    bool take(HANDLE locked, bool exclusive)
    {
        OVERLAPPED place = lock_place();
        if (!LockFileEx(locked, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &place))
            return false;
        file = locked;
        return true;
    }
};

// The folder takes no new file.
bool refused_error(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

bool missing_error(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

enum class file_kind { missing, regular, unreadable, not_regular };

struct found_file {
    file_kind kind;
    HANDLE handle;  // open when the file is regular
    DWORD error;    // why it could not be opened
    BY_HANDLE_FILE_INFORMATION information;
    DWORD attributes;  // what a file that is not regular is
};

// Why a file found so cannot be used.
std::string found_reason(const found_file& found)
{
    if (found.kind == file_kind::not_regular)
        return (found.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? folder_reason : not_a_file_reason;
    return system_reason(found.error);
}

// Opens `name` only when it is a regular file, creating it when
// `disposition` is OPEN_ALWAYS. Follows a link of that name when
// `through_links`; otherwise a link (a symbolic link or a junction: a
// reparse point) is not a regular file. A folder or a device of that name
// is never opened.
found_file open_regular(const std::wstring& name, DWORD access, DWORD disposition, bool through_links)
{
    const DWORD refused_attributes =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | (through_links ? 0 : FILE_ATTRIBUTE_REPARSE_POINT);
    const DWORD attributes = store_files.attributes(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & refused_attributes) != 0)
            return {file_kind::not_regular, INVALID_HANDLE_VALUE, 0, {}, attributes};
    }
    else {
        const DWORD error = GetLastError();
        if (!missing_error(error) || disposition != OPEN_ALWAYS)
            return {missing_error(error) ? file_kind::missing : file_kind::unreadable,
                    INVALID_HANDLE_VALUE,
                    error,
                    {},
                    0};
    }
    const HANDLE file =
        store_files.open(name.c_str(), access, disposition, through_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    if (!is_open(file)) {
        const DWORD error = GetLastError();
        return {missing_error(error) ? file_kind::missing : file_kind::unreadable,
                INVALID_HANDLE_VALUE,
                error,
                {},
                0};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & refused_attributes) != 0) {
        CloseHandle(file);
        return {file_kind::not_regular, INVALID_HANDLE_VALUE, 0, {}, information.dwFileAttributes};
    }
    return {file_kind::regular, file, 0, information, information.dwFileAttributes};
}

bool seek(HANDLE file, std::size_t offset)
{
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

// The start of the file, one byte past the size limit at most: enough to
// tell a file that is not a table.
bool read_start(HANDLE file, std::string& bytes)
{
    bytes.assign(table_size_limit + 1, '\0');
    if (!seek(file, 0))
        return false;
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + filled, static_cast<DWORD>(bytes.size() - filled), &got, nullptr))
            return false;
        if (got == 0)
            break;
        filled += got;
    }
    bytes.resize(filled);
    return true;
}

bool write_all(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Reads `file` (none: the file is missing) and tells `result` what it held.
bool read_fresh(HANDLE file, const std::vector<high_score_entry>& made, store_result& result,
                fresh_table& fresh)
{
    std::function<bool(std::string&)> read;
    if (is_open(file))
        read = [file](std::string& bytes) { return read_start(file, bytes); };
    return ::read_fresh(read, made, result, fresh);
}

bool name_taken_error(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// The damaged file's bytes, as read, under the first free name of the
// damaged copies, never over an earlier copy; the name, or empty when no
// copy could be made, and `result` tells why.
std::string keep_damaged_copy(std::string_view bytes, store_result& result)
{
    DWORD error = 0;
    std::string tried;
    const std::string kept = ::keep_damaged_copy([bytes, &error, &tried](const std::string& name) {
        tried = name;
        const std::wstring copy_name = wide(name);
        open_handle copy(store_files.open(copy_name.c_str(), GENERIC_WRITE, CREATE_NEW, 0));
        if (!is_open(copy.handle)) {
            error = GetLastError();
            return name_taken_error(error) ? copy_try::name_taken : copy_try::failed;
        }
        const bool copied = write_all(copy.handle, bytes) && FlushFileBuffers(copy.handle) != 0;
        const DWORD write_error = GetLastError();
        const bool closed = copy.close();
        if (copied && closed)
            return copy_try::made;
        error = copied ? GetLastError() : write_error;
        DeleteFileW(copy_name.c_str());
        return copy_try::failed;
    });
    if (kept.empty())
        fail(result, name_taken_error(error) ? std::string(no_copy_name_reason)
                                             : tried + ": " + system_reason(error));
    return kept;
}

// Wine takes only full paths for a replace.
std::wstring full_path(const std::wstring& name)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(name.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
        if (length == 0)
            return name;
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

// refused: the folder takes no new file; not_replaced: the new table stood
// written, but could not take the old one's place.
enum class outcome { saved, failed, refused, not_replaced };

// What a move over a table that another program holds open meets: a
// sharing violation, or, as Wine and Windows give it for a table held open
// with every sharing allowed, access denied.
bool held_open_error(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// A game loading the table, or a virus scanner, holds it open for a moment.
constexpr int move_attempts = 5;
constexpr DWORD move_pause_ms = 10;

// The new table, written in full, takes the old one's place in one step:
// a single rename. Only when another program holds the old table open so
// that no move can take its place does ReplaceFileW take it, and that is
// not one step: it moves the old table aside before the new one in. A
// game killed in between leaves no table and the new one in
// highscor.sco.tmp, which the next game's load takes back (Wine leaves the
// old table aside under a name of its own too).
bool put_in_place(store_result& result)
{
    DWORD error = 0;
    for (int attempt = 0; attempt < move_attempts; ++attempt) {
        if (attempt > 0)
            Sleep(move_pause_ms);
        if (store_files.move(temporary_name.c_str(), file_name.c_str()))
            return true;
        error = GetLastError();
        if (!held_open_error(error))
            break;
    }
    if (held_open_error(error)) {
        if (store_files.replace(full_path(file_name).c_str(), full_path(temporary_name).c_str()))
            return true;
        error = GetLastError();
    }
    fail(result, system_reason(error));
    return false;
}

// The table as it stands now, with this game's entries, goes to a new file
// that then takes the old one's place: a failed save leaves the old table
// whole, and a link of that name is replaced rather than followed.
outcome replace_table(const std::vector<high_score_entry>& made, store_result& result)
{
    const found_file found = open_regular(file_name, GENERIC_READ, OPEN_EXISTING, true);
    if (found.kind == file_kind::unreadable || found.kind == file_kind::not_regular) {
        fail(result, found_reason(found));
        return outcome::failed;
    }
    open_handle old(found.handle);
    // A game that may only rewrite the file in place locks the file itself;
    // this keeps it out while the table is read and the new one written.
    held_lock old_lock;
    if (found.kind == file_kind::regular && !old_lock.take(old.handle, false)) {
        fail(result, last_reason());
        return outcome::failed;
    }
    fresh_table fresh{};
    if (!read_fresh(old.handle, made, result, fresh)) {
        fail(result, last_reason());
        return outcome::failed;
    }
    const new_table_step step = new_table_plan(fresh);
    if (step == new_table_step::nothing) {
        result.entries = fresh.merged;
        return outcome::saved;
    }
    if (step == new_table_step::refuse) {
        fail(result, too_large_reason);
        return outcome::failed;
    }
    if (step == new_table_step::copy_then_write) {
        result.damaged_copy = keep_damaged_copy(fresh.bytes, result);
        if (result.damaged_copy.empty())
            return outcome::failed;
    }

    DeleteFileW(temporary_name.c_str());
    open_handle temporary(store_files.open(temporary_name.c_str(), GENERIC_WRITE, CREATE_NEW, 0));
    if (!is_open(temporary.handle)) {
        const DWORD error = GetLastError();
        if (refused_error(error)) {
            fail(result, system_reason(error));
            return outcome::refused;
        }
        fail(result, std::string(temporary_file_name) + ": " + system_reason(error));
        return outcome::failed;
    }
    const bool written =
        write_all(temporary.handle, table_text(fresh.merged)) && FlushFileBuffers(temporary.handle) != 0;
    const DWORD write_error = GetLastError();
    const bool closed = temporary.close();
    if (!written || !closed) {
        fail(result, written ? last_reason() : system_reason(write_error));
        DeleteFileW(temporary_name.c_str());
        return outcome::failed;
    }
    // No file can take the place of one that is open, and this game's own
    // handle counts: the old table is let go only now, with
    // highscor.sco.lock still held, so that no other save comes between. A
    // game that may only rewrite in place could; the new table standing in
    // highscor.sco.tmp tells it to wait (see rewrite_in_place).
    old_lock.release();
    if (is_open(old.handle))
        old.close();
    if (!put_in_place(result)) {
        DeleteFileW(temporary_name.c_str());
        return outcome::not_replaced;
    }
    result.entries = fresh.merged;
    return outcome::saved;
}

// `text` over the start of the file, which then is cut to its length.
bool write_over(HANDLE file, const std::string& text, std::size_t old_length)
{
    return seek(file, 0) && write_all(file, padded_over(text, old_length)) && FlushFileBuffers(file) != 0 &&
           seek(file, text.size()) && SetEndOfFile(file) != 0 && FlushFileBuffers(file) != 0;
}

outcome rewrite_locked(HANDLE file, const std::vector<high_score_entry>& made, store_result& result)
{
    fresh_table fresh{};
    if (!read_fresh(file, made, result, fresh)) {
        fail(result, last_reason());
        return outcome::failed;
    }
    const rewrite_step step = rewrite_plan(fresh);
    if (step == rewrite_step::refuse) {
        fail(result, fresh.now.oversized ? too_large_reason : damaged_in_place_reason);
        return outcome::failed;
    }
    if (step == rewrite_step::write && !write_over(file, table_text(fresh.merged), fresh.bytes.size())) {
        fail(result, last_reason());
        write_over(file, fresh.bytes, fresh.bytes.size());
        return outcome::failed;
    }
    result.entries = fresh.merged;
    return outcome::saved;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other)
{
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

bool temporary_stands() { return store_files.attributes(temporary_name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A save that replaces the table puts its new one in place within
// milliseconds; a game that waits for it gives it a second.
constexpr int rewrite_attempts = 50;
constexpr DWORD unfinished_save_pause_ms = 20;

// For a folder that takes no new file, or a table another program holds
// open so that nothing can take its place: the table is written over the
// old one, under a lock on the file itself. A game without the lock of
// highscor.sco.lock (`holding_the_lock` false) also keeps out of the last
// step of a save that has it: that save lets the old table go before its
// new one, in highscor.sco.tmp, takes the old one's place, and a rewrite in
// between would be lost under it. Why the folder took no new file stays the
// reason when there is no file to write over.
outcome rewrite_in_place(const std::vector<high_score_entry>& made, store_result& result,
                         bool holding_the_lock)
{
    bool unfinished = false;
    for (int attempt = 0; attempt < rewrite_attempts; ++attempt) {
        if (unfinished)
            Sleep(unfinished_save_pause_ms);
        unfinished = false;
        // A save that put a new file in its place while this one waited
        // leaves it holding a file no longer in the folder: it tries again.
        const found_file found = open_regular(file_name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, false);
        if (found.kind == file_kind::unreadable)
            result.failure = found_reason(found);
        if (found.kind != file_kind::regular)
            return outcome::failed;
        const open_handle table_file(found.handle);
        result.failure.clear();
        held_lock lock;
        if (!lock.take(table_file.handle, true)) {
            fail(result, last_reason());
            return outcome::failed;
        }
        const found_file now = open_regular(file_name, 0, OPEN_EXISTING, false);
        const open_handle now_file(now.handle);
        if (now.kind != file_kind::regular || !same_file(now.information, found.information))
            continue;
        if (!holding_the_lock && temporary_stands()) {
            unfinished = true;
            continue;
        }
        return rewrite_locked(table_file.handle, made, result);
    }
    fail(result, unfinished ? unfinished_save_reason : kept_replaced_reason);
    return outcome::failed;
}

// The table a save killed in ReplaceFileW's steps left in highscor.sco.tmp
// goes back in place of the missing one; a .tmp that a save killed earlier
// left beside the table is removed. Under the lock, so that no live save's
// .tmp is taken: a save holds it as long as its .tmp stands.
void take_back_temporary()
{
    if (!temporary_stands())
        return;
    const found_file lock = open_regular(lock_name, GENERIC_READ, OPEN_ALWAYS, false);
    const open_handle lock_file(lock.handle);
    held_lock held;
    if (lock.kind != file_kind::regular || !held.take(lock_file.handle, true))
        return;
    const found_file temporary = open_regular(temporary_name, GENERIC_READ, OPEN_EXISTING, false);
    if (temporary.kind != file_kind::regular)
        return;
    bool whole = false;
    {
        const open_handle file(temporary.handle);
        std::string bytes;
        whole = read_start(file.handle, bytes) && whole_table(bytes);
    }
    if (store_files.attributes(file_name.c_str()) != INVALID_FILE_ATTRIBUTES) {
        DeleteFileW(temporary_name.c_str());
        return;
    }
    if (!missing_error(GetLastError()))
        return;
    if (!whole || !store_files.move(temporary_name.c_str(), file_name.c_str()))
        DeleteFileW(temporary_name.c_str());
}

}  // namespace

store_loaded store_load()
{
    take_back_temporary();
    const found_file found = open_regular(file_name, GENERIC_READ, OPEN_EXISTING, true);
    const open_handle file(found.handle);
    store_loaded loaded{};
    std::string bytes;
    if (found.kind == file_kind::regular && !read_start(file.handle, bytes)) {
        loaded.unreadable = last_reason();
        bytes.clear();
    }
    else if (found.kind == file_kind::unreadable || found.kind == file_kind::not_regular) {
        loaded.unreadable = found_reason(found);
    }
    loaded.table = parse_table(bytes);
    return loaded;
}

store_result store_save(const std::vector<high_score_entry>& made)
{
    store_result result{false, false, false, {}, {}, {}};
    const found_file lock = open_regular(lock_name, GENERIC_READ, OPEN_ALWAYS, false);
    const open_handle lock_file(lock.handle);
    held_lock held;
    outcome done = outcome::refused;
    if (lock.kind == file_kind::regular) {
        if (!held.take(lock_file.handle, true)) {
            fail(result, last_reason());
            return result;
        }
        done = replace_table(made, result);
    }
    else if (lock.kind != file_kind::unreadable || !refused_error(lock.error)) {
        fail(result, lock.kind == file_kind::not_regular ? std::string(lock_not_a_file_reason)
                                                         : system_reason(lock.error));
        return result;
    }
    else {
        fail(result, system_reason(lock.error));
    }
    // Another program may hold the table open without letting it be
    // replaced; it can still be written over.
    if (done == outcome::refused || done == outcome::not_replaced)
        done = rewrite_in_place(made, result, lock.kind == file_kind::regular);
    result.saved = done == outcome::saved;
    if (result.saved)
        result.failure.clear();
    return result;
}

std::string store_table_path() { return utf8(full_path(file_name)); }
