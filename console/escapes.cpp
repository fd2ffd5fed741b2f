#include "console/escapes.h"

#include <array>
#include <cstddef>

namespace {

// A sequence is made in a buffer of its own and appended in one go: a frame
// sends hundreds of moves.
struct sequence {
    std::array<char, 32> bytes{'\x1b', '['};
    char* end = bytes.data() + 2;

    void add(char byte) { *end++ = byte; }
    void add_number(int number)
    {
        if (number < 0)
            add('-');
        unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
        std::array<char, 10> reversed{};
        std::size_t count = 0;
        do {
            reversed[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0)
            add(reversed[--count]);
    }
    void append_to(std::string& out) const
    {
        out.append(bytes.data(), static_cast<std::size_t>(end - bytes.data()));
    }
};

// Indexed by ink: from any ink, and the same colours without the reset,
// which only add bold and a foreground.
constexpr std::array<std::string_view, 8> full_ink = {
    "\x1b[m",     "\x1b[0;32m", "\x1b[0;35m", "\x1b[0;31m",
    "\x1b[0;34m", "\x1b[0;1m",  "\x1b[0;36m", "\x1b[0;1;36m",
};
constexpr std::array<std::string_view, 8> plain_to_ink = {
    "\x1b[m", "\x1b[32m", "\x1b[35m", "\x1b[31m", "\x1b[34m", "\x1b[1m", "\x1b[36m", "\x1b[1;36m",
};

std::size_t ink_index(ink colour) { return static_cast<std::size_t>(colour); }

bool starts_family(std::string_view term, std::string_view family)
{
    if (!term.starts_with(family))
        return false;
    return term.size() == family.size() || term[family.size()] == '-' || term[family.size()] == '.';
}

// Status text is bold, player 1's in the default colour and player 2's in
// cyan; every other ink is a foreground colour without bold.
bool bold(ink colour) { return colour == ink::status || colour == ink::status2; }

}  // namespace

void append_csi(std::string& out, int count, char final_byte)
{
    sequence made;
    if (count != 1)
        made.add_number(count);
    made.add(final_byte);
    made.append_to(out);
}

void append_short_position(std::string& out, int column, int row)
{
    sequence made;
    if (row != 1)
        made.add_number(row);
    if (column != 1) {
        made.add(';');
        made.add_number(column);
    }
    made.add('H');
    made.append_to(out);
}

void append_position(std::string& out, int column, int row)
{
    sequence made;
    made.add_number(row);
    made.add(';');
    made.add_number(column);
    made.add('H');
    made.append_to(out);
}

// Bold only goes away with a reset, and so does a foreground colour when the
// next ink has none of its own.
std::string_view ink_switch(ink from, ink to)
{
    if (from == to)
        return {};
    const bool adds_only = from == ink::plain || (to != ink::status && (bold(to) || !bold(from)));
    return adds_only ? plain_to_ink[ink_index(to)] : full_ink[ink_index(to)];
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
