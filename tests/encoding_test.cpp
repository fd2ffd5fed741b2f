#include "console/encoding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string glyph_as_sent(unsigned char glyph, bool utf8)
{
    return std::string(glyph_cell(glyph, utf8).text());
}

// One picture serves every call, since only the bytes sent are looked at.
std::string text_as_sent(std::string_view text, bool utf8)
{
    static picture scratch;
    picture_goto(scratch, 1, 1);
    std::string out;
    place_running_text(scratch, text, utf8, out);
    return out;
}

struct glyph_case {
    unsigned char glyph;
    bool utf8;
    std::string_view expected;
};

const glyph_case glyph_cases[] = {
    // Plain text is the same everywhere.
    {'A', true, "A"},
    {'A', false, "A"},
    {' ', true, " "},
    {'~', false, "~"},
    // The enemies, and a sample of the rest of code page 437.
    {0xE8, true, "Φ"},
    {0xE9, true, "Θ"},
    {0xEA, true, "Ω"},
    {0xEB, true, "δ"},
    {0xEC, true, "∞"},
    {0xED, true, "φ"},
    {0xEE, true, "ε"},
    {0xEF, true, "∩"},
    {0x80, true, "Ç"},
    {0x9F, true, "ƒ"},
    {0xB0, true, "░"},
    {0xC4, true, "─"},
    {0xDB, true, "█"},
    {0xE0, true, "α"},
    {0xE6, true, "µ"},
    {0xF9, true, "∙"},
    {0xFA, true, "·"},
    {0xFE, true, "■"},
    {0xFF, true, "\u00a0"},
    // Without UTF-8: stand-ins for the enemies, '?' for the rest.
    {0xE8, false, "F"},
    {0xE9, false, "Q"},
    {0xEA, false, "W"},
    {0xEB, false, "d"},
    {0xEC, false, "8"},
    {0xED, false, "f"},
    {0xEE, false, "e"},
    {0xEF, false, "n"},
    {0x80, false, "?"},
    {0xDB, false, "?"},
    {0xFF, false, "?"},
    // Control bytes never reach the terminal.
    {0x1B, true, "?"},
    {0x1B, false, "?"},
    {0x00, true, "?"},
    {'\n', false, "?"},
    {0x7F, true, "?"},
};

TEST(glyph_cell, sends_each_glyph_as_the_terminal_can_show_it)
{
    for (const glyph_case& c : glyph_cases) {
        SCOPED_TRACE(std::to_string(c.glyph) + (c.utf8 ? " on UTF-8" : " on 8-bit"));
        EXPECT_EQ(glyph_as_sent(c.glyph, c.utf8), c.expected);
    }
}

TEST(glyph_cell, keeps_the_eight_enemies_apart_in_one_column_each)
{
    for (const bool utf8 : {true, false}) {
        std::set<std::string> seen;
        for (unsigned char glyph = 0xE8; glyph <= 0xEF; ++glyph)
            seen.insert(glyph_as_sent(glyph, utf8));
        EXPECT_EQ(seen.size(), 8u) << (utf8 ? "UTF-8" : "8-bit");
    }
    for (unsigned char glyph = 0xE8; glyph <= 0xEF; ++glyph) {
        const std::string stand_in = glyph_as_sent(glyph, false);
        ASSERT_EQ(stand_in.size(), 1u);
        EXPECT_TRUE(stand_in[0] > ' ' && stand_in[0] < 0x7F) << stand_in;
    }
}

// A slip in the table shows up as two bytes alike, or as a character that
// running text would not let through as it is.
TEST(glyph_cell, gives_every_high_byte_its_own_well_formed_character)
{
    std::set<std::string> seen;
    for (int glyph = 0x80; glyph <= 0xFF; ++glyph) {
        const std::string sent = glyph_as_sent(static_cast<unsigned char>(glyph), true);
        seen.insert(sent);
        EXPECT_EQ(text_as_sent(sent, true), sent) << glyph;
    }
    EXPECT_EQ(seen.size(), 128u);
}

struct text_case {
    std::string text;
    bool utf8;
    std::string_view expected;
};

const text_case text_cases[] = {
    {"Score: 10", true, "Score: 10"},
    {"a\nb\n", false, "a\r\nb\r\n"},
    {"a\tb", true, "a\tb"},
    {"\033[2Jmallory", true, "^[[2Jmallory"},
    {"\033[2Jmallory", false, "^[[2Jmallory"},
    {std::string("a\0b", 3), true, "a^@b"},
    {"\r\x7f\x1f\a", false, "^M^?^_^G"},

    // UTF-8 terminal: whole characters pass; what is left shows as code page 437.
    {"Zoë €😀", true, "Zoë €😀"},
    {"\xc2\xa0", true, "\xc2\xa0"},
    {"caf\xe9", true, "cafΘ"},
    {"\xe8\x80", true, "ΦÇ"},
    {"\xe2\x82x", true, "Γéx"},
    {"\xe2\x82\xe2\x82\xac", true, "Γé€"},
    {"\xc2\x9b"
     "2J",
     true, "┬¢2J"},
    {"\xc2\x85", true, "┬à"},
    {"\xc0\xaf", true, "└»"},
    {"\xe0\x80\xaf", true, "αÇ»"},
    {"\xed\xa0\x80", true, "φáÇ"},
    {"\xf4\x90\x80\x80", true, "⌠ÉÇÇ"},
    {"\xf5\x80", true, "⌡Ç"},

    // 8-bit terminal: its own letters pass, its C1 controls do not.
    {"caf\xe9", false, "caf\xe9"},
    {"\xa0\xff", false, "\xa0\xff"},
    {"\x9b"
     "2J",
     false, "?2J"},
    {"\xc2\x9b", false, "\xc2?"},

    // Characters that could hide or reorder what the terminal shows.
    {"Eve\u202Evil", true, "Eve<U+202E>vil"},
    {"a\u200Bb\u2066c\uFEFF", true, "a<U+200B>b<U+2066>c<U+FEFF>"},
    {"line\u2028break", true, "line<U+2028>break"},
    {"soft\u00ADhyphen", true, "soft<U+00AD>hyphen"},
    // Combining marks and wide characters pass as they are.
    {"Jose\u0301 \u5C71\u7530", true, "Jose\u0301 \u5C71\u7530"},
};

TEST(running_text, sends_running_text_that_cannot_act_as_a_control)
{
    for (const text_case& c : text_cases) {
        SCOPED_TRACE(std::string(c.expected) + (c.utf8 ? " on UTF-8" : " on 8-bit"));
        EXPECT_EQ(text_as_sent(c.text, c.utf8), c.expected);
    }
}

// Every pair of bytes: nothing a terminal would obey gets through.
TEST(running_text, lets_no_control_through_for_any_two_bytes)
{
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string text = {static_cast<char>(first), static_cast<char>(second)};
            for (const bool utf8 : {true, false}) {
                const std::string sent = text_as_sent(text, utf8);
                for (std::size_t i = 0; i < sent.size(); ++i) {
                    const auto byte = static_cast<unsigned char>(sent[i]);
                    const bool line_break = (byte == '\r' && i + 1 < sent.size() && sent[i + 1] == '\n') ||
                                            (byte == '\n' && i > 0 && sent[i - 1] == '\r');
                    ASSERT_TRUE(byte >= 0x20 || byte == '\t' || line_break) << first << " " << second;
                    ASSERT_NE(byte, 0x7F) << first << " " << second;
                    if (utf8)
                        ASSERT_FALSE(byte == 0xC2 && i + 1 < sent.size() &&
                                     static_cast<unsigned char>(sent[i + 1]) <= 0x9F)
                            << first << " " << second;
                    else
                        ASSERT_FALSE(byte >= 0x80 && byte < 0xA0) << first << " " << second;
                }
            }
        }
    }
}

// What waits for the rest of a character, on a UTF-8 terminal and on one
// that shows a byte a character.
TEST(unfinished_length, counts_the_first_bytes_of_a_character_still_to_come)
{
    struct tail_case {
        std::string_view text;
        std::size_t waiting;
    };
    const tail_case cases[] = {
        {"", 0},
        {"abc", 0},
        {"\xC3", 1},
        {"Jos\xC3\xA9", 0},
        {"\xE2\x82", 2},
        {"\xF0\x9F\x98", 3},
        {"\xF0\x9F\x98\x80", 0},
        {"\xBB", 0},                  // a stray continuation begins nothing
        {"a\xE9\xBB", 2},             // E9 still wants one more
        {"\xE9\xBB\xC3", 1},          // a new character cuts the last one short
        {"\xC0", 0},                  // would begin only an overlong form
        {"\xF5\x80", 0},              // past U+10FFFF
        {"\xE2\x82\xAC\xE2\x82", 2},  // a whole character, then two bytes of one
    };
    for (const tail_case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.text)));
        EXPECT_EQ(unfinished_length(test.text, true), test.waiting);
        EXPECT_EQ(unfinished_length(test.text, false), 0u) << "a byte is a character of its own";
    }
}

TEST(visible_form, names_hidden_characters_and_control_bytes)
{
    EXPECT_EQ(visible_form(0x00), "^@");
    EXPECT_EQ(visible_form(0x1B), "^[");
    EXPECT_EQ(visible_form(0x1C), "^\\");
    EXPECT_EQ(visible_form(0x1F), "^_");
    EXPECT_EQ(visible_form(0x7F), "^?");
    EXPECT_EQ(visible_form(0x202E), "<U+202E>");
    EXPECT_EQ(visible_form(0xE007F), "<U+E007F>");
}

// What the picture holds for running text: one cell a character, two for a
// wide one, none for a mark that joins the character before it.
TEST(running_text, takes_the_columns_the_terminal_gives_it)
{
    picture shown;
    std::string sent;
    place_running_text(shown, "\xc5\x81ukasz \xe5\xb1\xb1\xe7\x94\xb0|e\xcc\x81|", true, sent);
    EXPECT_EQ(picture_at(shown, 1, 1).text(), "\xc5\x81");
    EXPECT_EQ(picture_at(shown, 8, 1).text(), "\xe5\xb1\xb1");
    EXPECT_EQ(picture_at(shown, 8, 1).width, 2);
    EXPECT_EQ(picture_at(shown, 9, 1).width, 0);
    EXPECT_EQ(picture_at(shown, 10, 1).text(), "\xe7\x94\xb0");
    EXPECT_EQ(picture_at(shown, 12, 1).text(), "|");
    EXPECT_EQ(picture_at(shown, 13, 1).text(), "e\xcc\x81");
    EXPECT_EQ(picture_at(shown, 14, 1).text(), "|");
    EXPECT_EQ(shown.column, 15);

    // A wide character that does not fit in the last column goes to the next row.
    picture edge;
    place_running_text(edge, std::string(79, '-') + "\xe5\xb1\xb1", true, sent);
    EXPECT_EQ(picture_at(edge, 80, 1).text(), " ");
    EXPECT_EQ(picture_at(edge, 1, 2).text(), "\xe5\xb1\xb1");
}

}  // namespace
