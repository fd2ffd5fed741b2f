/*
 * Tests how colour counts are read from compiled terminfo entries. build puts an entry's bytes
 * together from entry_parts (header, names, booleans, an alignment byte, numbers, string offsets
 * and string table), so each test can change one field. terminfo_entry_colours must give the
 * colour count, 0 when the entry has none, and -1 when the bytes are not a usable entry. A fixture
 * points $TERMINFO at a temporary folder to test lookup by name through terminfo_colours. Another
 * test reads real entries where the machine has them, and a last one checks
 * terminal_name_has_colour against known name families.
 */
#include "console/terminfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// A compiled entry put together byte by byte.
struct entry_parts {
    // Chooses the header's magic value and whether each number takes 2 bytes or 4.
    bool extended = false;
    // Written with a NUL after it, and its length plus one goes into the header.
    std::string names = "test|a terminal for tests";
    int booleans = 3;
    std::vector<std::int32_t> numbers;
    int strings = 2;
    // Length of the string table, which is filled with 'x'; every string offset is written as 0.
    int table = 4;
};

// Writes the low 16 bits, low byte first, so -1 becomes 0xff 0xff.
void put_short(std::string& out, int value)
{
    const auto bits = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<char>(bits & 0xff));
    out.push_back(static_cast<char>(bits >> 8));
}

void put_long(std::string& out, std::int32_t value)
{
    // Four bytes, least significant first, so 256 is written as 00 01 00 00.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

std::string build(const entry_parts& parts)
{
    std::string out;
    // The header is six 16-bit fields, twelve bytes in all: the magic value, then the sizes of the
    // names, booleans, numbers, strings and string table.
    put_short(out, parts.extended ? 01036 : 0432);
    put_short(out, static_cast<int>(parts.names.size() + 1));
    put_short(out, parts.booleans);
    put_short(out, static_cast<int>(parts.numbers.size()));
    put_short(out, parts.strings);
    put_short(out, parts.table);
    out += parts.names;
    out.push_back('\0');
    out.append(static_cast<std::size_t>(parts.booleans), '\1');
    // Numbers must begin on an even offset; with the default parts, 12 header bytes, 26 name bytes
    // and 3 booleans end at 41, so a zero byte is added and the numbers start at 42.
    if (out.size() % 2)
        out.push_back('\0');
    for (std::int32_t number : parts.numbers)
        if (parts.extended)
            put_long(out, number);
        else
            put_short(out, number);
    for (int n = 0; n < parts.strings; ++n)
        put_short(out, 0);
    out.append(static_cast<std::size_t>(parts.table), 'x');
    return out;
}

// Fourteen numbers, the last one the colour count.
std::vector<std::int32_t> with_colours(std::int32_t colours)
{
    // Thirteen absent numbers (-1), so the colour count sits at index 13.
    std::vector<std::int32_t> numbers(13, -1);
    numbers.push_back(colours);
    return numbers;
}

struct entry_case {
    const char* what;
    entry_parts parts;
    int colours;
};

TEST(terminfo_entry, colour_count_in_either_layout)
{
    // An absent count (-1), a cancelled count (-2) and a numbers section too short to reach index
    // 13 all read as 0, not as a refusal.
    const entry_case cases[] = {
        {"old layout, 8 colours", {.numbers = with_colours(8)}, 8},
        {"extended layout, 256 colours", {.extended = true, .numbers = with_colours(256)}, 256},
        {"extended layout, direct colour", {.extended = true, .numbers = with_colours(0x1000000)}, 0x1000000},
        {"names and booleans end on an odd offset: a pad byte follows",
         {.names = "odd", .booleans = 2, .numbers = with_colours(16)},
         16},
        {"names and booleans end on an even offset: no pad byte",
         {.names = "even", .booleans = 3, .numbers = with_colours(16)},
         16},
        {"too few numbers to hold a colour count", {.numbers = {80, 8, 24}}, 0},
        {"colour count absent", {.numbers = with_colours(-1)}, 0},
        {"colour count cancelled", {.numbers = with_colours(-2)}, 0}};
    for (const entry_case& c : cases)
        EXPECT_EQ(terminfo_entry_colours(build(c.parts)), c.colours) << c.what;
}

TEST(terminfo_entry, bytes_that_are_no_entry_are_refused)
{
    std::string wrong_magic = build({.numbers = with_colours(8)});
    wrong_magic[0] = 'x';
    std::string negative_count = build({.numbers = with_colours(8)});
    // Sets the number-count field, bytes 6 and 7, to -1.
    negative_count[6] = '\xff';
    negative_count[7] = '\xff';
    std::string huge_counts = build({.numbers = with_colours(8)});
    // Sets each of the five size fields, bytes 2 to 11, to 0x7fff.
    for (std::size_t at = 2; at < 12; ++at)
        huge_counts[at] = at % 2 ? '\x7f' : '\xff';

    // The last input is a sound entry with 70000 zero bytes appended, and it must be refused too.
    for (const std::string& bytes :
         {std::string{}, std::string("\x1a\x01", 2), wrong_magic, negative_count, huge_counts,
          build({.numbers = with_colours(8)}) + std::string(70000, '\0')})
        EXPECT_EQ(terminfo_entry_colours(bytes), -1) << testing::PrintToString(bytes.substr(0, 16));
}

TEST(terminfo_entry, every_truncation_is_refused)
{
    for (bool extended : {false, true}) {
        const std::string whole = build({.extended = extended, .numbers = with_colours(8)});
        // Every prefix shorter than the whole entry, in both layouts, down to zero bytes.
        for (std::size_t length = 0; length < whole.size(); ++length)
            EXPECT_EQ(terminfo_entry_colours(std::string_view(whole).substr(0, length)), -1)
                << "extended " << extended << ", " << length << " of " << whole.size() << " bytes";
    }
}

// Lookups by name in a folder of entries of our own, named by $TERMINFO.
class terminfo_lookup : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "glyphstorm-terminfo-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a mutable string
        // and is read back only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // Any earlier $TERMINFO is kept so that TearDown can restore it, or can remove the
        // variable if it was unset.
        if (const char* old = std::getenv("TERMINFO"))
            saved = old;
        setenv("TERMINFO", folder.c_str(), 1);
    }

    void TearDown() override
    {
        if (saved)
            setenv("TERMINFO", saved->c_str(), 1);
        else
            unsetenv("TERMINFO");
        std::filesystem::remove_all(folder);
    }

    void plant(const std::string& sub, const std::string& name, const std::string& bytes)
    {
        // The subfolder is created first, and the entry is written in binary as folder/sub/name.
        std::filesystem::create_directories(folder / sub);
        std::ofstream(folder / sub / name, std::ios::binary) << bytes;
    }

    std::filesystem::path folder;
    std::optional<std::string> saved;
};

TEST_F(terminfo_lookup, entries_are_found_under_the_first_letter_or_its_hex_code)
{
    // 'g' and its hex code 67 are the two subfolder spellings, and each entry is planted under
    // only one of them.
    plant("g", "glyphtest-letter", build({.numbers = with_colours(88)}));
    plant("67", "glyphtest-hex", build({.extended = true, .numbers = with_colours(256)}));
    EXPECT_EQ(terminfo_colours("glyphtest-letter"), 88);
    EXPECT_EQ(terminfo_colours("glyphtest-hex"), 256);
}

TEST_F(terminfo_lookup, a_damaged_entry_gives_way_to_the_next_one)
{
    // Only the hex folder's copy can be read, so an unreadable file must not end the lookup.
    plant("g", "glyphtest-damaged", "\x1a\x01garbage");
    plant("67", "glyphtest-damaged", build({.numbers = with_colours(8)}));
    EXPECT_EQ(terminfo_colours("glyphtest-damaged"), 8);
}

TEST_F(terminfo_lookup, unknown_without_an_entry_or_for_a_name_that_leaves_the_folders)
{
    plant("g", "glyphtest-damaged", std::string(5, '\1'));
    plant("x", "escape", build({.numbers = with_colours(8)}));
    // Empty names, dot names and names with a path separator must give -1, even though x/escape
    // holds a readable entry that they could reach.
    for (const char* name :
         {"glyphtest-missing", "glyphtest-damaged", "", ".", "..", "../x/escape", "g/../x/escape"})
        EXPECT_EQ(terminfo_colours(name), -1) << name;
}

std::optional<std::filesystem::path> system_entry(const std::string& name)
{
    for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        // Only the first-letter subfolder of each of the three system folders is tried.
        const std::filesystem::path path = std::filesystem::path(folder) / name.substr(0, 1) / name;
        if (std::filesystem::exists(path))
            return path;
    }
    return std::nullopt;
}

TEST(terminfo_system, colour_counts_of_real_terminals)
{
    // vt100's entry has no colour count, so 0 is expected; the test is skipped only when none of
    // the three entries exists.
    const std::pair<const char*, int> known[] = {{"xterm-256color", 256}, {"vt100", 0}, {"linux", 8}};
    int found = 0;
    for (const auto& [name, colours] : known) {
        const auto path = system_entry(name);
        if (!path)
            continue;
        ++found;
        std::ifstream file(*path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(terminfo_entry_colours(bytes), colours) << name;
    }
    if (found == 0)
        GTEST_SKIP() << "no terminfo entries on this machine";
}

TEST(terminal_name, families_known_to_show_colour)
{
    for (const char* name : {"xterm", "xterm-kitty", "screen.xterm", "tmux-256color", "rxvt-unicode", "linux",
                             "st-256color", "mach-color", "alacritty"})
        EXPECT_TRUE(terminal_name_has_colour(name)) << name;
    // Names that merely start like a colour family, such as xtermish, and the -mono variants must
    // be refused.
    for (const char* name : {"", "vt100", "vt220", "ansi-mono", "xterm-mono", "xtermish", "sun", "dumb"})
        EXPECT_FALSE(terminal_name_has_colour(name)) << name;
}

}  // namespace
