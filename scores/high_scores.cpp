#include "scores/high_scores.h"

#include "game/game.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

high_score_file_state high_score_file{};

std::string high_score_damage_note()
{
    if (!high_score_file.damaged)
        return {};
    if (high_score_file.damaged_copy.empty())
        return "(The high scores in highscor.sco were damaged.)";
    return "(The high scores in highscor.sco were damaged; see " + high_score_file.damaged_copy + ".)";
}
void (*high_score_save_hook)() = nullptr;

namespace {

constexpr const char* file_name = "highscor.sco";

// Beside the table: a lock on the table itself would be lost when the new
// file takes its place.
constexpr const char* lock_name = "highscor.sco.lock";

// Written only under the lock, so one name serves every game; what a crash
// left is simply written over.
constexpr const char* temporary_name = "highscor.sco.tmp";

// Earlier versions wrote the new table to "highscor.sco.<process number>".
constexpr std::string_view old_temporary_prefix = "highscor.sco.";

constexpr std::string_view damaged_copy_name = "highscor.sco.damaged";

// .damaged, then .damaged.1 up to .damaged.999.
constexpr int damaged_copy_limit = 1000;

// The table takes under a hundred bytes; a file far larger is not ours.
constexpr std::size_t read_limit = 64 * 1024;

constexpr std::size_t name_limit = 32;

// What a token reader takes for white space.
constexpr std::string_view blanks = " \t\r\n\v\f";

// An empty name is stored as "-", so the file keeps its six lines and
// every reader finds the numbers where they belong.
constexpr std::string_view empty_name = "-";

struct table {
    std::string names[3];
    std::int32_t scores[3];

    bool operator==(const table&) const = default;
};

struct entry {
    std::string name;
    std::int32_t score;
};

// What this game has entered since the table was loaded, in order.
std::vector<entry> new_entries;

table table_in_settings()
{
    table held;
    for (int place = 0; place < 3; ++place) {
        held.names[place] = settings.high_names[place];
        held.scores[place] = settings.high_scores[place];
    }
    return held;
}

void put_in_settings(const table& shown)
{
    for (int place = 0; place < 3; ++place) {
        settings.high_names[place] = shown.names[place];
        settings.high_scores[place] = shown.scores[place];
    }
}

int place_of(const table& ranked, std::int32_t score)
{
    int place = 0;
    while (place < 3 && score <= ranked.scores[place])
        ++place;
    return place;
}

void insert(table& ranked, const entry& made)
{
    const int place = place_of(ranked, made.score);
    if (place == 3)
        return;
    for (int below = 2; below > place; --below) {
        ranked.names[below] = ranked.names[below - 1];
        ranked.scores[below] = ranked.scores[below - 1];
    }
    ranked.names[place] = made.name;
    ranked.scores[place] = made.score;
}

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
// is never left half done. Faults are let through.
struct signals_held {
    sigset_t before;

    signals_held()
    {
        sigset_t held;
        sigfillset(&held);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
            sigdelset(&held, fault);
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

bool write_all(int file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(file, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Fills `bytes` from `offset` on; the count read, or -1.
ssize_t read_at(int file, std::string& bytes, off_t offset)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got =
            ::pread(file, bytes.data() + filled, bytes.size() - filled, offset + static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}

enum class file_kind { missing, regular, unreadable, not_regular };

struct found_file {
    file_kind kind;
    int descriptor;  // open when the file is regular
    struct stat status;
};

// Follows a link of that name when `through_links`; otherwise a link is not
// a regular file. Anything else of that name is never opened: a fifo or a
// device must not hold the game up.
found_file open_table(int mode, bool through_links)
{
    struct stat status {};
    if ((through_links ? ::stat(file_name, &status) : ::lstat(file_name, &status)) != 0)
        return {errno == ENOENT ? file_kind::missing : file_kind::unreadable, -1, {}};
    if (!S_ISREG(status.st_mode))
        return {file_kind::not_regular, -1, status};
    const int file = ::open(file_name, mode | O_NONBLOCK | O_CLOEXEC | (through_links ? 0 : O_NOFOLLOW));
    if (file < 0)
        return {errno == ENOENT ? file_kind::missing : file_kind::unreadable, -1, {}};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return {file_kind::not_regular, -1, status};
    }
    return {file_kind::regular, file, status};
}

// The next word of `text`, taken off its front; empty at the end.
std::string_view next_word(std::string_view& text)
{
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    const std::size_t end = std::min(text.find_first_of(blanks, start), text.size());
    const std::string_view word = text.substr(start, end - start);
    text.remove_prefix(end);
    return word;
}

// An optional sign, then digits only, within 32 bits.
bool read_score(std::string_view word, std::int32_t& score)
{
    const std::size_t sign = !word.empty() && (word.front() == '+' || word.front() == '-') ? 1 : 0;
    if (word.size() == sign || word.find_first_not_of("0123456789", sign) != std::string_view::npos)
        return false;
    if (word.front() == '+')
        word.remove_prefix(1);
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, score);
    return error == std::errc{} && stop == end;
}

// A file's table and what became of the rest of it.
struct contents {
    bool readable;
    std::string bytes;  // the start of the file, up to the read limit
    table entries;
    bool damaged;  // rewriting the file from `entries` would lose something in it
};

contents read_contents(int file)
{
    contents got{true, std::string(read_limit + 1, '\0'), {}, false};
    const ssize_t filled = read_at(file, got.bytes, 0);
    if (filled < 0)
        return {false, {}, {}, false};
    got.bytes.resize(static_cast<std::size_t>(filled));
    std::string_view rest = got.bytes;
    if (got.bytes.size() > read_limit) {
        got.damaged = true;
        rest = rest.substr(0, read_limit);
        // A file cut off at the limit may end in the middle of a word.
        rest = rest.substr(0, rest.find_last_of(blanks) + 1);
    }
    for (int place = 0; place < 3; ++place) {
        const std::string_view name = next_word(rest);
        if (name.empty())
            return got;
        std::int32_t score = 0;
        if (!read_score(next_word(rest), score)) {
            got.damaged = true;
            return got;
        }
        if (name != empty_name) {
            got.entries.names[place] = high_score_name(name);
            got.damaged = got.damaged || got.entries.names[place].size() < name.size();
        }
        got.entries.scores[place] = score;
    }
    got.damaged = got.damaged || !next_word(rest).empty();
    return got;
}

std::string stored_name(const std::string& name)
{
    if (name.empty())
        return std::string(empty_name);
    std::string word = name;
    for (char& byte : word)
        if (blanks.find(byte) != std::string_view::npos)
            byte = '_';
    return word;
}

std::string file_text(const table& saved)
{
    std::string text;
    for (int place = 0; place < 3; ++place)
        text += stored_name(saved.names[place]) + "\r\n" + std::to_string(saved.scores[place]) + "\r\n";
    return text;
}

table with_new_entries(const table& found)
{
    table merged = found;
    for (const entry& made : new_entries)
        insert(merged, made);
    return merged;
}

bool copy_all(int from, int to)
{
    std::string buffer(read_limit, '\0');
    for (off_t offset = 0;;) {
        buffer.resize(read_limit);
        const ssize_t got = read_at(from, buffer, offset);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        buffer.resize(static_cast<std::size_t>(got));
        if (!write_all(to, buffer))
            return false;
        offset += static_cast<off_t>(got);
    }
}

// The damaged file's bytes under the first free name of highscor.sco.damaged,
// .damaged.1, .damaged.2 and on, never over an earlier copy; the name, or
// empty when no copy could be made.
std::string keep_damaged_copy(int from, mode_t mode)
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
        bool copied = copy_all(from, copy.descriptor) && ::fsync(copy.descriptor) == 0;
        copied = copy.close() && copied;
        if (copied)
            return name;
        ::unlink(name.c_str());
        return {};
    }
    return {};
}

void remove_old_temporaries()
{
    DIR* folder = ::opendir(".");
    if (folder == nullptr)
        return;
    std::vector<std::string> old;
    while (const dirent* found = ::readdir(folder)) {
        const std::string_view name = found->d_name;
        if (name.size() > old_temporary_prefix.size() && name.starts_with(old_temporary_prefix) &&
            name.find_first_not_of("0123456789", old_temporary_prefix.size()) == std::string_view::npos)
            old.emplace_back(name);
    }
    ::closedir(folder);
    for (const std::string& name : old)
        ::unlink(name.c_str());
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
outcome replace_table()
{
    const found_file found = open_table(O_RDONLY, true);
    if (found.kind == file_kind::unreadable || found.kind == file_kind::not_regular)
        return outcome::failed;
    const open_file old(found.descriptor);
    contents now{true, {}, {}, false};
    if (found.kind == file_kind::regular) {
        // A game that may only rewrite the file in place locks the file
        // itself; this keeps it out until the new file stands.
        if (!wait_for_lock(old.descriptor, LOCK_SH))
            return outcome::failed;
        now = read_contents(old.descriptor);
        if (!now.readable)
            return outcome::failed;
    }
    high_score_file.damaged = now.damaged;
    const table merged = with_new_entries(now.entries);
    if (merged == now.entries) {
        put_in_settings(merged);
        return outcome::saved;
    }
    if (now.damaged) {
        high_score_file.damaged_copy = keep_damaged_copy(old.descriptor, found.status.st_mode);
        if (high_score_file.damaged_copy.empty())
            return outcome::failed;
    }

    ::unlink(temporary_name);
    open_file temporary(::open(temporary_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (temporary.descriptor < 0)
        return errno == EACCES || errno == EPERM || errno == EROFS ? outcome::refused : outcome::failed;
    bool written = true;
    if (found.kind == file_kind::regular) {
        keep_owner(temporary.descriptor, found.status);
        written = ::fchmod(temporary.descriptor, found.status.st_mode & 0777) == 0;
    }
    written =
        written && write_all(temporary.descriptor, file_text(merged)) && ::fsync(temporary.descriptor) == 0;
    written = temporary.close() && written;
    if (!written || ::rename(temporary_name, file_name) != 0) {
        ::unlink(temporary_name);
        return outcome::failed;
    }
    sync_folder();
    put_in_settings(merged);
    return outcome::saved;
}

bool write_at_start(int file, std::string_view bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put =
            ::pwrite(file, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return ::ftruncate(file, static_cast<off_t>(bytes.size())) == 0 && ::fsync(file) == 0;
}

outcome rewrite_locked(int file)
{
    const signals_held held;
    const contents now = read_contents(file);
    if (!now.readable)
        return outcome::failed;
    high_score_file.damaged = now.damaged;
    const table merged = with_new_entries(now.entries);
    if (merged != now.entries) {
        // No copy can be kept in this directory, so a damaged file stays as it is.
        if (now.damaged)
            return outcome::failed;
        if (!write_at_start(file, file_text(merged))) {
            // Put back what was there; nothing past the read limit was lost.
            write_at_start(file, now.bytes);
            return outcome::failed;
        }
    }
    put_in_settings(merged);
    return outcome::saved;
}

// For a directory that takes no new file: the table is written over the old
// one, under a lock on the file itself since no lock file can be made.
outcome rewrite_in_place()
{
    // A save that put a new file in its place while this one waited leaves
    // it holding a file no longer in the directory; a few tries are plenty.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const found_file found = open_table(O_RDWR, false);
        if (found.kind != file_kind::regular)
            return outcome::failed;
        const open_file table_file(found.descriptor);
        if (!wait_for_lock(table_file.descriptor, LOCK_EX))
            return outcome::failed;
        struct stat now {};
        if (::lstat(file_name, &now) == 0 && now.st_dev == found.status.st_dev &&
            now.st_ino == found.status.st_ino)
            return rewrite_locked(table_file.descriptor);
    }
    return outcome::failed;
}

}  // namespace

std::string high_score_name(std::string_view word)
{
    std::size_t length = std::min(word.size(), name_limit);
    while (length > 0 && length < word.size() && (static_cast<unsigned char>(word[length]) & 0xC0) == 0x80)
        --length;
    return std::string(word.substr(0, length));
}

void load_high_scores()
{
    new_entries.clear();
    high_score_file = {};
    contents got{true, {}, {}, false};
    const found_file found = open_table(O_RDONLY, true);
    if (found.kind == file_kind::regular) {
        const open_file file(found.descriptor);
        got = read_contents(file.descriptor);
    }
    high_score_file.damaged = got.damaged;
    put_in_settings(got.entries);
}

int high_score_place(std::int32_t score) { return place_of(table_in_settings(), score); }

void enter_high_score(const std::string& name, std::int32_t score)
{
    const entry made{name, score};
    table held = table_in_settings();
    if (place_of(held, score) == 3)
        return;
    insert(held, made);
    put_in_settings(held);
    new_entries.push_back(made);
}

bool save_high_scores()
{
    if (new_entries.empty())
        return true;
    const open_file lock(::open(lock_name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    const int lock_error = errno;
    outcome done = outcome::refused;
    if (lock.descriptor >= 0) {
        if (!wait_for_lock(lock.descriptor, LOCK_EX))
            return false;
        const signals_held held;
        if (high_score_save_hook != nullptr)
            high_score_save_hook();
        remove_old_temporaries();
        done = replace_table();
    }
    else if (lock_error != EACCES && lock_error != EPERM && lock_error != EROFS) {
        return false;
    }
    if (done == outcome::refused)
        done = rewrite_in_place();
    if (done != outcome::saved)
        return false;
    // The file holds them now; a second save must not place them again.
    new_entries.clear();
    return true;
}
