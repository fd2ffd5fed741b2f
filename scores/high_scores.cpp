#include "scores/high_scores.h"

#include "game/game.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>

namespace {

constexpr const char* file_name = "highscor.sco";

// The table takes under a hundred bytes; a file far larger is not ours.
constexpr std::size_t read_limit = 64 * 1024;

constexpr std::size_t name_limit = 32;

// What a token reader takes for white space.
constexpr std::string_view blanks = " \t\r\n\v\f";

// An empty name is stored as "-", so the file keeps its six lines and
// every reader finds the numbers where they belong.
constexpr std::string_view empty_name = "-";

// The start of the file, from a regular file only: a fifo or a device of
// that name must not hold the game up.
std::string read_file()
{
    const int file = ::open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return {};
    std::string content;
    struct stat status {};
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
        content.resize(read_limit);
        std::size_t filled = 0;
        while (filled < read_limit) {
            const ssize_t got = ::read(file, content.data() + filled, read_limit - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        content.resize(filled);
        // A file cut off at the limit may end in the middle of a word.
        if (filled == read_limit)
            content.erase(content.find_last_of(blanks) + 1);
    }
    ::close(file);
    return content;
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

bool read_score(std::string_view word, std::int32_t& score)
{
    if (word.empty())
        return false;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, score);
    return error == std::errc{} && stop == end;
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
    for (int entry = 0; entry < 3; ++entry) {
        settings.high_names[entry].clear();
        settings.high_scores[entry] = 0;
    }
    const std::string content = read_file();
    std::string_view rest = content;
    for (int entry = 0; entry < 3; ++entry) {
        const std::string_view name = next_word(rest);
        std::int32_t score = 0;
        if (name.empty() || !read_score(next_word(rest), score))
            return;
        settings.high_names[entry] = name == empty_name ? std::string() : high_score_name(name);
        settings.high_scores[entry] = score;
    }
}

// The table goes to a new file that then takes the old one's place, so a
// failed save leaves the old table whole, and a link of that name is
// replaced rather than followed.
bool save_high_scores()
{
    std::string table;
    for (int entry = 0; entry < 3; ++entry)
        table += stored_name(settings.high_names[entry]) + "\r\n" +
                 std::to_string(settings.high_scores[entry]) + "\r\n";

    const std::string temporary = std::string(file_name) + '.' + std::to_string(::getpid());
    // Only a run that had this process number and died can have left it.
    ::unlink(temporary.c_str());
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0)
        return false;
    bool written = write_all(file, table) && ::fsync(file) == 0;
    written = ::close(file) == 0 && written;
    if (written && ::rename(temporary.c_str(), file_name) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}
