#include "console/terminfo.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// The compiled entry: a header of six little-endian 16-bit counts, the
// names, one byte per boolean, a pad byte back to an even offset, then the
// numbers (16-bit in the old layout, 32-bit in the extended one), then the
// string offsets and the string table.
constexpr unsigned legacy_magic = 0432;
constexpr unsigned extended_magic = 01036;
constexpr std::size_t header_size = 12;
constexpr std::size_t max_colors_number = 13;

// Real entries stay well under this; anything larger is not one.
constexpr std::size_t largest_entry = 65536;

unsigned byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Little-endian and signed; the caller has checked that the bytes are there.
std::int64_t signed_at(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t n = width; n > 0; --n)
        value = value << 8 | byte_at(bytes, at + n - 1);
    const std::uint64_t sign = std::uint64_t{1} << (width * 8 - 1);
    if (value & sign)
        return static_cast<std::int64_t>(value) - static_cast<std::int64_t>(sign << 1);
    return static_cast<std::int64_t>(value);
}

bool read_file(const std::string& path, std::string& into)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::array<char, 4096> chunk;
    into.clear();
    while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
        into.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
        if (into.size() > largest_entry)
            return false;
    }
    return true;
}

// A name with a slash, or a dot name, would lead out of the entry folders.
bool usable_name(const std::string& term)
{
    return !term.empty() && term != "." && term != ".." && term.find('/') == std::string::npos;
}

std::vector<std::string> entry_folders()
{
    std::vector<std::string> folders;
    const char* own = std::getenv("TERMINFO");
    if (own && *own)
        folders.emplace_back(own);
    const char* home = std::getenv("HOME");
    if (home && *home)
        folders.push_back(std::string(home) + "/.terminfo");
    for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
        folders.emplace_back(system);
    return folders;
}

bool starts_family(std::string_view term, std::string_view family)
{
    if (!term.starts_with(family))
        return false;
    return term.size() == family.size() || term[family.size()] == '-' || term[family.size()] == '.';
}

}  // namespace

int terminfo_entry_colours(std::string_view entry)
{
    if (entry.size() < header_size || entry.size() > largest_entry)
        return -1;
    const unsigned magic = byte_at(entry, 0) | byte_at(entry, 1) << 8;
    std::size_t number_width = 0;
    if (magic == legacy_magic)
        number_width = 2;
    else if (magic == extended_magic)
        number_width = 4;
    else
        return -1;

    std::array<std::size_t, 5> counts{};  // names, booleans, numbers, strings, string table
    for (std::size_t n = 0; n < counts.size(); ++n) {
        const std::int64_t count = signed_at(entry, 2 + 2 * n, 2);
        if (count < 0)
            return -1;
        counts[n] = static_cast<std::size_t>(count);
    }
    const auto [names, booleans, numbers, strings, table] = counts;

    std::size_t numbers_at = header_size + names + booleans;
    numbers_at += numbers_at % 2;
    const std::size_t basic_end = numbers_at + numbers * number_width + strings * 2 + table;
    if (basic_end > entry.size())
        return -1;

    if (numbers <= max_colors_number)
        return 0;
    const std::int64_t colours =
        signed_at(entry, numbers_at + max_colors_number * number_width, number_width);
    // Negative: absent or cancelled.
    return colours < 0 ? 0 : static_cast<int>(colours);
}

int terminfo_colours(const std::string& term)
{
    if (!usable_name(term))
        return -1;
    static constexpr char hex[] = "0123456789abcdef";
    const unsigned first = static_cast<unsigned char>(term[0]);
    const std::string letter(1, term[0]);
    const std::string hex_pair{hex[first >> 4], hex[first & 15]};
    std::string entry;
    for (const std::string& folder : entry_folders())
        for (const std::string& sub : {letter, hex_pair}) {
            if (!read_file(folder + '/' + sub + '/' + term, entry))
                continue;
            const int colours = terminfo_entry_colours(entry);
            if (colours >= 0)
                return colours;
        }
    return -1;
}

bool terminal_name_has_colour(std::string_view term)
{
    if (term.find("mono") != std::string_view::npos)
        return false;
    if (term.find("color") != std::string_view::npos || term.find("colour") != std::string_view::npos)
        return true;
    for (std::string_view family : {"xterm", "screen", "tmux", "rxvt", "linux", "alacritty", "kitty", "foot",
                                    "konsole", "gnome", "vte", "putty", "cygwin"})
        if (starts_family(term, family))
            return true;
    return false;
}
