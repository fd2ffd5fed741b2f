#include "scores/store.h"

#include "posix/io.h"
#include "posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr const char* file_name = "highscor.sco";

// Beside the table: a lock on the table itself would be lost when the new
// file takes its place.
constexpr const char* lock_name = "highscor.sco.lock";

// Written only under the lock, so one name serves every game; what a game
// killed in a save left there is simply written over.
constexpr const char* temporary_name = "highscor.sco.tmp";

constexpr std::string_view damaged_copy_name = "highscor.sco.damaged";

// .damaged, then .damaged.1 up to .damaged.999.
constexpr int damaged_copy_limit = 1000;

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

bool wait_for_lock(int file, int kind)
{
    while (::flock(file, kind) != 0)
        if (errno != EINTR)
            return false;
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

// The table as the file holds it now, read afresh under the locks, and the
// table this game's entries make of it.
struct fresh_table {
    std::string bytes;
    read_table now;
    high_score_table merged;
};

// Reads `file` (none: the file is missing) and tells `result` what it held.
bool read_fresh(int file, const std::vector<high_score_entry>& made, store_result& result, fresh_table& fresh)
{
    high_score_save_hook();
    if (file >= 0 && !read_start(file, fresh.bytes))
        return false;
    fresh.now = parse_table(fresh.bytes);
    result.read = true;
    result.damaged = fresh.now.damaged;
    fresh.merged = fresh.now.entries;
    for (const high_score_entry& entry : made)
        insert_entry(fresh.merged, entry);
    return true;
}

// The damaged file's bytes, as read, under the first free name of
// highscor.sco.damaged, .damaged.1, .damaged.2 and on, never over an earlier
// copy; the name, or empty when no copy could be made.
std::string keep_damaged_copy(std::string_view bytes, mode_t mode)
{
    for (int number = 0; number < damaged_copy_limit; ++number) {
        std::string name(damaged_copy_name);
        if (number > 0)
            name += '.' + std::to_string(number);
        open_file copy(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777));
        if (copy.descriptor < 0 && errno == EEXIST)
            continue;
        if (copy.descriptor < 0)
            return {};
        bool copied = write_all(copy.descriptor, bytes) && ::fsync(copy.descriptor) == 0;
        copied = copy.close() && copied;
        if (copied)
            return name;
        ::unlink(name.c_str());
        return {};
    }
    return {};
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
    if (found.kind == file_kind::unreadable || found.kind == file_kind::not_regular)
        return outcome::failed;
    const open_file old(found.descriptor);
    // A game that may only rewrite the file in place locks the file itself;
    // this keeps it out until the new file stands.
    if (found.kind == file_kind::regular && !wait_for_lock(old.descriptor, LOCK_SH))
        return outcome::failed;
    const signals_held held;
    fresh_table fresh{};
    if (!read_fresh(found.kind == file_kind::regular ? old.descriptor : -1, made, result, fresh))
        return outcome::failed;
    const high_score_table& merged = fresh.merged;
    if (merged == fresh.now.entries) {
        result.entries = merged;
        return outcome::saved;
    }
    if (fresh.now.oversized)
        return outcome::failed;
    if (fresh.now.damaged) {
        result.damaged_copy = keep_damaged_copy(fresh.bytes, found.status.st_mode);
        if (result.damaged_copy.empty())
            return outcome::failed;
    }

    ::unlink(temporary_name);
    open_file temporary(::open(temporary_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (temporary.descriptor < 0)
        return refused_error(errno) ? outcome::refused : outcome::failed;
    bool written = true;
    if (found.kind == file_kind::regular) {
        keep_owner(temporary.descriptor, found.status);
        written = ::fchmod(temporary.descriptor, found.status.st_mode & 0777) == 0;
    }
    written =
        written && write_all(temporary.descriptor, table_text(merged)) && ::fsync(temporary.descriptor) == 0;
    written = temporary.close() && written;
    if (!written || ::rename(temporary_name, file_name) != 0) {
        ::unlink(temporary_name);
        return outcome::failed;
    }
    sync_folder();
    result.entries = merged;
    return outcome::saved;
}

// `text` over the start of the file, which then is cut to its length. Until
// the cut, blanks pad the text to the file's old length, so that a game
// killed at any step leaves a table that reads whole.
bool write_over(int file, std::string text, std::size_t old_length)
{
    const std::size_t length = text.size();
    if (length < old_length)
        text.resize(old_length, ' ');
    return write_all(file, text, {.offset = 0, .deadline = {}}) && ::fsync(file) == 0 &&
           ::ftruncate(file, static_cast<off_t>(length)) == 0 && ::fsync(file) == 0;
}

outcome rewrite_locked(int file, const std::vector<high_score_entry>& made, store_result& result)
{
    const signals_held held;
    fresh_table fresh{};
    if (!read_fresh(file, made, result, fresh))
        return outcome::failed;
    if (fresh.merged != fresh.now.entries) {
        // No copy can be kept in this directory, so a damaged file stays as
        // it is; one larger than a table counts as damaged.
        if (fresh.now.damaged)
            return outcome::failed;
        if (!write_over(file, table_text(fresh.merged), fresh.bytes.size())) {
            write_over(file, fresh.bytes, fresh.bytes.size());
            return outcome::failed;
        }
    }
    result.entries = fresh.merged;
    return outcome::saved;
}

// For a directory that takes no new file: the table is written over the old
// one, under a lock on the file itself since no lock file can be made.
outcome rewrite_in_place(const std::vector<high_score_entry>& made, store_result& result)
{
    // A save that put a new file in its place while this one waited leaves
    // it holding a file no longer in the directory; a few tries are plenty.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const found_file found = open_regular(file_name, O_RDWR, false);
        if (found.kind != file_kind::regular)
            return outcome::failed;
        const open_file table_file(found.descriptor);
        if (!wait_for_lock(table_file.descriptor, LOCK_EX))
            return outcome::failed;
        struct stat now {};
        if (::lstat(file_name, &now) == 0 && now.st_dev == found.status.st_dev &&
            now.st_ino == found.status.st_ino)
            return rewrite_locked(table_file.descriptor, made, result);
    }
    return outcome::failed;
}

}  // namespace

read_table store_load()
{
    const found_file found = open_regular(file_name, O_RDONLY, true);
    const open_file file(found.descriptor);
    std::string bytes;
    if (found.kind == file_kind::regular && !read_start(file.descriptor, bytes))
        bytes.clear();
    return parse_table(bytes);
}

store_result store_save(const std::vector<high_score_entry>& made)
{
    store_result result{false, false, false, {}, {}};
    const found_file lock = open_regular(lock_name, O_RDONLY | O_CREAT, false);
    const open_file lock_file(lock.descriptor);
    outcome done = outcome::refused;
    if (lock.kind == file_kind::regular) {
        if (!wait_for_lock(lock_file.descriptor, LOCK_EX))
            return result;
        done = replace_table(made, result);
    }
    else if (lock.kind != file_kind::unreadable || !refused_error(lock.error)) {
        return result;
    }
    if (done == outcome::refused)
        done = rewrite_in_place(made, result);
    result.saved = done == outcome::saved;
    return result;
}
