#include "scores/store.h"

#include "console/device.h"
#include "posix/io.h"
#include "posix/signals.h"
#include "scores/store_rules.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr const char* file_name = table_file_name;
constexpr const char* lock_name = lock_file_name;
constexpr const char* temporary_name = temporary_file_name;

// Closes the descriptor it holds when it goes.
struct open_file {
    int descriptor;

    explicit open_file(int opened) : descriptor(opened) {}
    ~open_file()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;

    // Closes it now, for a caller that must know whether the close worked.
    bool close()
    {
        const int closing = descriptor;
        descriptor = -1;
        return ::close(closing) == 0;
    }
};

// Signals that would end the game wait while the files change, so a save
// or a copy is never left half written. Faults are let through; so is every
// signal while the save waits for a lock, so that Ctrl+C still ends a game
// that another one keeps waiting.
struct signals_held {
    sigset_t before;

    signals_held()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int number : ending_signals)
            if (!is_fault_signal(number))
                sigaddset(&held, number);
        for_each_realtime_signal([&held](int number) { sigaddset(&held, number); });
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};

// The system's words for `error`.
std::string system_reason(int error) { return std::strerror(error); }

// Fails `result` with `reason`, unless an earlier step gave one.
void fail(store_result& result, const std::string& reason)
{
    if (result.failure.empty())
        result.failure = reason;
}

// A game that another one keeps waiting gives up as soon as the player asks
// it to end: an ending signal interrupts the wait.
bool wait_for_lock(int file, int kind, store_result& result)
{
    while (::flock(file, kind) != 0) {
        const int error = errno;
        if (error != EINTR || device_leaving()) {
            fail(result, system_reason(error));
            return false;
        }
    }
    return true;
}

// The directory takes no new file.
bool refused_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

enum class file_kind { missing, regular, unreadable, not_regular };

struct found_file {
    file_kind kind;
    int descriptor;  // open when the file is regular
    struct stat status;
    int error;  // why it could not be opened
};

// Why a file found so cannot be used.
std::string found_reason(const found_file& found)
{
    if (found.kind == file_kind::not_regular)
        return S_ISDIR(found.status.st_mode) ? system_reason(EISDIR) : std::string(not_a_file_reason);
    return system_reason(found.error);
}

// Opens `name` only when it is a regular file, creating it when `mode` says
// so. Follows a link of that name when `through_links`; otherwise a link is
// not a regular file. Anything else of that name is never opened: a fifo or
// a device must not hold the game up.
found_file open_regular(const char* name, int mode, bool through_links)
{
    struct stat status {};
    if ((through_links ? ::stat(name, &status) : ::lstat(name, &status)) == 0) {
        if (!S_ISREG(status.st_mode))
            return {file_kind::not_regular, -1, status, 0};
    }
    else if (errno != ENOENT || (mode & O_CREAT) == 0) {
        return {errno == ENOENT ? file_kind::missing : file_kind::unreadable, -1, {}, errno};
    }
    const int file = ::open(name, mode | O_NONBLOCK | O_CLOEXEC | (through_links ? 0 : O_NOFOLLOW), 0666);
    if (file < 0)
        return {errno == ENOENT ? file_kind::missing : file_kind::unreadable, -1, {}, errno};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return {file_kind::not_regular, -1, status, 0};
    }
    return {file_kind::regular, file, status, 0};
}

// The start of the file, one byte past the size limit at most: enough to
// tell a file that is not a table.
bool read_start(int file, std::string& bytes)
{
    bytes.assign(table_size_limit + 1, '\0');
    const ssize_t filled = read_all_at(file, bytes, 0);
    if (filled < 0)
        return false;
    bytes.resize(static_cast<std::size_t>(filled));
    return true;
}

// Reads `file` (none: the file is missing) and tells `result` what it held.
bool read_fresh(int file, const std::vector<high_score_entry>& made, store_result& result, fresh_table& fresh)
{
    std::function<bool(std::string&)> read;
    if (file >= 0)
        read = [file](std::string& bytes) { return read_start(file, bytes); };
    return ::read_fresh(read, made, result, fresh);
}

// The damaged file's bytes, as read, under the first free name of the
// damaged copies, never over an earlier copy; the name, or empty when no
// copy could be made, and `result` tells why.
std::string keep_damaged_copy(std::string_view bytes, mode_t mode, store_result& result)
{
    int error = 0;
    std::string tried;
    const std::string kept = ::keep_damaged_copy([bytes, mode, &error, &tried](const std::string& name) {
        tried = name;
        open_file copy(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777));
        if (copy.descriptor < 0) {
            error = errno;
            return error == EEXIST ? copy_try::name_taken : copy_try::failed;
        }
        const bool copied = write_all(copy.descriptor, bytes) && ::fsync(copy.descriptor) == 0;
        const int write_error = errno;
        const bool closed = copy.close();
        if (copied && closed)
            return copy_try::made;
        error = copied ? errno : write_error;
        ::unlink(name.c_str());
        return copy_try::failed;
    });
    if (kept.empty())
        fail(result,
             error == EEXIST ? std::string(no_copy_name_reason) : tried + ": " + system_reason(error));
    return kept;
}

// Where this process may: a process that is not root may still give the
// group when it belongs to it.
bool keep_owner(int file, const struct stat& old)
{
    return ::fchown(file, old.st_uid, old.st_gid) == 0 ||
           ::fchown(file, static_cast<uid_t>(-1), old.st_gid) == 0;
}

// Makes the rename last through a power cut.
void sync_folder()
{
    open_file folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.descriptor >= 0)
        ::fsync(folder.descriptor);
}

enum class outcome { saved, failed, refused };  // refused: the directory takes no new file

// The table as it stands now, with this game's entries, goes to a new file
// that then takes the old one's place: a failed save leaves the old table
// whole, and a link of that name is replaced rather than followed.
outcome replace_table(const std::vector<high_score_entry>& made, store_result& result)
{
    const found_file found = open_regular(file_name, O_RDONLY, true);
    if (found.kind == file_kind::unreadable || found.kind == file_kind::not_regular) {
        fail(result, found_reason(found));
        return outcome::failed;
    }
    const open_file old(found.descriptor);
    // A game that may only rewrite the file in place locks the file itself;
    // this keeps it out until the new file stands.
    if (found.kind == file_kind::regular && !wait_for_lock(old.descriptor, LOCK_SH, result))
        return outcome::failed;
    const signals_held held;
    fresh_table fresh{};
    if (!read_fresh(found.kind == file_kind::regular ? old.descriptor : -1, made, result, fresh)) {
        fail(result, system_reason(errno));
        return outcome::failed;
    }
    const high_score_table& merged = fresh.merged;
    const new_table_step step = new_table_plan(fresh);
    if (step == new_table_step::nothing) {
        result.entries = merged;
        return outcome::saved;
    }
    if (step == new_table_step::refuse) {
        fail(result, too_large_reason);
        return outcome::failed;
    }
    if (step == new_table_step::copy_then_write) {
        result.damaged_copy = keep_damaged_copy(fresh.bytes, found.status.st_mode, result);
        if (result.damaged_copy.empty())
            return outcome::failed;
    }

    ::unlink(temporary_name);
    open_file temporary(::open(temporary_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (temporary.descriptor < 0) {
        const int error = errno;
        if (refused_error(error)) {
            fail(result, system_reason(error));
            return outcome::refused;
        }
        fail(result, std::string(temporary_name) + ": " + system_reason(error));
        return outcome::failed;
    }
    bool written = true;
    if (found.kind == file_kind::regular) {
        keep_owner(temporary.descriptor, found.status);
        written = ::fchmod(temporary.descriptor, found.status.st_mode & 0777) == 0;
    }
    written =
        written && write_all(temporary.descriptor, table_text(merged)) && ::fsync(temporary.descriptor) == 0;
    int error = errno;
    const bool closed = temporary.close();
    if (written && !closed)
        error = errno;
    if (written && closed && ::rename(temporary_name, file_name) == 0) {
        sync_folder();
        result.entries = merged;
        return outcome::saved;
    }
    if (written && closed)
        error = errno;
    fail(result, system_reason(error));
    ::unlink(temporary_name);
    return outcome::failed;
}

// `text` over the start of the file, which then is cut to its length. Until
// the cut, blanks pad the text to the file's old length, so that a game
// killed at any step leaves a table that reads whole.
bool write_over(int file, const std::string& text, std::size_t old_length)
{
    const std::size_t length = text.size();
    return write_all(file, padded_over(text, old_length), {.offset = 0, .deadline = {}}) &&
           ::fsync(file) == 0 && ::ftruncate(file, static_cast<off_t>(length)) == 0 && ::fsync(file) == 0;
}

outcome rewrite_locked(int file, const std::vector<high_score_entry>& made, store_result& result)
{
    const signals_held held;
    fresh_table fresh{};
    if (!read_fresh(file, made, result, fresh)) {
        fail(result, system_reason(errno));
        return outcome::failed;
    }
    const rewrite_step step = rewrite_plan(fresh);
    if (step == rewrite_step::refuse) {
        fail(result, fresh.now.oversized ? too_large_reason : damaged_in_place_reason);
        return outcome::failed;
    }
    if (step == rewrite_step::write) {
        if (!write_over(file, table_text(fresh.merged), fresh.bytes.size())) {
            fail(result, system_reason(errno));
            write_over(file, fresh.bytes, fresh.bytes.size());
            return outcome::failed;
        }
    }
    result.entries = fresh.merged;
    return outcome::saved;
}

// For a directory that takes no new file: the table is written over the old
// one, under a lock on the file itself since no lock file can be made. Why
// the directory took no new file stays the reason when there is no file to
// write over.
outcome rewrite_in_place(const std::vector<high_score_entry>& made, store_result& result)
{
    // A save that put a new file in its place while this one waited leaves
    // it holding a file no longer in the directory; a few tries are plenty.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const found_file found = open_regular(file_name, O_RDWR, false);
        if (found.kind == file_kind::unreadable)
            result.failure = found_reason(found);
        if (found.kind != file_kind::regular)
            return outcome::failed;
        const open_file table_file(found.descriptor);
        result.failure.clear();
        if (!wait_for_lock(table_file.descriptor, LOCK_EX, result))
            return outcome::failed;
        struct stat now {};
        if (::lstat(file_name, &now) == 0 && now.st_dev == found.status.st_dev &&
            now.st_ino == found.status.st_ino)
            return rewrite_locked(table_file.descriptor, made, result);
    }
    fail(result, kept_replaced_reason);
    return outcome::failed;
}

}  // namespace

store_loaded store_load()
{
    const found_file found = open_regular(file_name, O_RDONLY, true);
    const open_file file(found.descriptor);
    store_loaded loaded{};
    std::string bytes;
    if (found.kind == file_kind::regular && !read_start(file.descriptor, bytes)) {
        loaded.unreadable = system_reason(errno);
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
    const found_file lock = open_regular(lock_name, O_RDONLY | O_CREAT, false);
    const open_file lock_file(lock.descriptor);
    outcome done = outcome::refused;
    if (lock.kind == file_kind::regular) {
        if (!wait_for_lock(lock_file.descriptor, LOCK_EX, result))
            return result;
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
    if (done == outcome::refused)
        done = rewrite_in_place(made, result);
    result.saved = done == outcome::saved;
    if (result.saved)
        result.failure.clear();
    return result;
}

std::string store_table_path()
{
    std::string folder(256, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE)
            return file_name;
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder + (folder.ends_with('/') ? "" : "/") + file_name;
}
