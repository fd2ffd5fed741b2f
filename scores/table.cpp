#include "scores/table.h"

#include "console/utf8.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

// What a token reader takes for white space.
constexpr std::string_view blanks = " \t\r\n\v\f";

// The file's mark for an empty name, so that it keeps its six lines.
constexpr std::string_view empty_name = "-";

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

// The bytes of the UTF-8 character that begins `text`, as the console
// counts them; 1 for a byte that begins no whole character.
std::size_t character_length(std::string_view text) { return std::max<std::size_t>(1, utf8_length(text)); }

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

// The file's lines, each without its line end (a line feed, after a
// carriage return or not); a last line without one counts too.
std::vector<std::string_view> lines_of(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return lines;
}

bool blank(std::string_view line) { return line.find_first_not_of(blanks) == std::string_view::npos; }

// The six-line layout: a name line, then a score line, for each entry. A
// name line that is empty is an empty name, as a token reader cannot tell
// it; blank lines after the last score are harmless. False, and nothing
// read, when the file's lines do not fall into such pairs.
bool read_lines(std::string_view bytes, read_table& got)
{
    std::vector<std::string_view> lines = lines_of(bytes);
    while (!lines.empty() && blank(lines.back()))
        lines.pop_back();
    const std::size_t paired = std::min<std::size_t>(lines.size(), 6);
    if (paired == 0 || paired % 2 != 0)
        return false;
    read_table read{{}, false, false};
    for (std::size_t line = 0; line < paired; line += 2) {
        const std::string_view name = lines[line];
        const std::size_t place = line / 2;
        if (name.find_first_of(blanks) != std::string_view::npos ||
            !read_score(lines[line + 1], read.entries.scores[place]))
            return false;
        if (name != empty_name) {
            read.entries.names[place] = cut_name(name, stored_name_limit);
            read.damaged = read.damaged || read.entries.names[place].size() < name.size();
        }
    }
    // Words after the sixth line would be lost.
    read.damaged = read.damaged || lines.size() > paired;
    got = read;
    return true;
}

}  // namespace

read_table parse_table(std::string_view bytes)
{
    read_table got{{}, false, false};
    if (bytes.size() <= table_size_limit && read_lines(bytes, got))
        return got;
    std::string_view rest = bytes;
    if (bytes.size() > table_size_limit) {
        got.damaged = true;
        got.oversized = true;
        rest = rest.substr(0, table_size_limit);
        // Cut off at the limit, the file may end in the middle of a word.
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
            got.entries.names[place] = cut_name(name, stored_name_limit);
            got.damaged = got.damaged || got.entries.names[place].size() < name.size();
        }
        got.entries.scores[place] = score;
    }
    // White space after the six values is harmless: an in-place rewrite
    // leaves some there until it cuts the file to its new length.
    got.damaged = got.damaged || !next_word(rest).empty();
    return got;
}

std::string table_text(const high_score_table& table)
{
    std::string text;
    for (int place = 0; place < 3; ++place)
        text += stored_name(table.names[place]) + "\r\n" + std::to_string(table.scores[place]) + "\r\n";
    return text;
}

int table_place(const high_score_table& table, std::int32_t score)
{
    int place = 0;
    while (place < 3 && score <= table.scores[place])
        ++place;
    return place;
}

void insert_entry(high_score_table& table, const high_score_entry& made)
{
    const int place = table_place(table, made.score);
    if (place == 3)
        return;
    for (int below = 2; below > place; --below) {
        table.names[below] = table.names[below - 1];
        table.scores[below] = table.scores[below - 1];
    }
    table.names[place] = made.name;
    table.scores[place] = made.score;
}

std::string cut_name(std::string_view word, std::size_t limit)
{
    std::size_t kept = 0;
    while (kept < word.size()) {
        const std::size_t next = kept + character_length(word.substr(kept));
        if (next > limit)
            break;
        kept = next;
    }
    return std::string(word.substr(0, kept));
}

std::string high_score_name(std::string_view word)
{
    if (word == empty_name)
        return {};
    return cut_name(word, typed_name_limit);
}
