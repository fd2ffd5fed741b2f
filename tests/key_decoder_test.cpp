#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr auto plain = key_kind::plain;
constexpr auto extended = key_kind::extended;
constexpr auto skipped = key_kind::skipped;
constexpr auto incomplete = key_kind::incomplete;
constexpr auto open_string = key_kind::open_string;
constexpr auto answer = key_kind::answer;
constexpr auto long_string = key_kind::long_string;

// ESC is written \033: a hex escape would swallow the digits and letters after it.
struct decoder_case {
    std::string bytes;
    bool more_may_follow;
    decoded_key expected;
};

const decoder_case cases[] = {
    // Bytes that are keys of their own.
    {"A", false, {plain, 1, 'A'}},
    {"ab", true, {plain, 1, 'a'}},
    {"\003", false, {plain, 1, 3}},
    {"\x7f", false, {plain, 1, 0x7F}},
    {"\xe9", false, {plain, 1, 0xE9}},

    // NUL (Ctrl+Space) has no code: as a key it would look like half an extended one.
    {std::string("\0", 1), false, {skipped, 1, 0}},
    {std::string("\0A", 2), true, {skipped, 1, 0}},

    // xterm, normal cursor mode.
    {"\033[A", false, {extended, 3, 72}},
    {"\033[B", false, {extended, 3, 80}},
    {"\033[C", false, {extended, 3, 77}},
    {"\033[D", false, {extended, 3, 75}},
    {"\033[H", false, {extended, 3, 71}},
    {"\033[F", false, {extended, 3, 79}},
    {"\033[2~", false, {extended, 4, 82}},
    {"\033[3~", false, {extended, 4, 83}},
    {"\033[5~", false, {extended, 4, 73}},
    {"\033[6~", false, {extended, 4, 81}},
    {"\033OP", false, {extended, 3, 59}},
    {"\033OQ", false, {extended, 3, 60}},
    {"\033OR", false, {extended, 3, 61}},
    {"\033OS", false, {extended, 3, 62}},
    {"\033[15~", false, {extended, 5, 63}},
    {"\033[17~", false, {extended, 5, 64}},
    {"\033[18~", false, {extended, 5, 65}},
    {"\033[19~", false, {extended, 5, 66}},
    {"\033[20~", false, {extended, 5, 67}},
    {"\033[21~", false, {extended, 5, 68}},
    {"\033[23~", false, {extended, 5, 133}},
    {"\033[24~", false, {extended, 5, 134}},

    // xterm, application cursor mode.
    {"\033OA", false, {extended, 3, 72}},
    {"\033OB", false, {extended, 3, 80}},
    {"\033OC", false, {extended, 3, 77}},
    {"\033OD", false, {extended, 3, 75}},
    {"\033OH", false, {extended, 3, 71}},
    {"\033OF", false, {extended, 3, 79}},

    // tmux, screen and the Linux console.
    {"\033[1~", false, {extended, 4, 71}},
    {"\033[4~", false, {extended, 4, 79}},
    {"\033[[A", false, {extended, 4, 59}},
    {"\033[[B", false, {extended, 4, 60}},
    {"\033[[C", false, {extended, 4, 61}},
    {"\033[[D", false, {extended, 4, 62}},
    {"\033[[E", false, {extended, 4, 63}},
    {"\033[[Z", false, {skipped, 4, 0}},

    // rxvt and urxvt.
    {"\033[7~", false, {extended, 4, 71}},
    {"\033[8~", false, {extended, 4, 79}},
    {"\033[11~", false, {extended, 5, 59}},
    {"\033[12~", false, {extended, 5, 60}},
    {"\033[13~", false, {extended, 5, 61}},
    {"\033[14~", false, {extended, 5, 62}},
    {"\033[a", false, {extended, 3, 72}},
    {"\033[b", false, {extended, 3, 80}},
    {"\033[c", false, {extended, 3, 77}},
    {"\033[d", false, {extended, 3, 75}},
    {"\033Oa", false, {extended, 3, 141}},
    {"\033Ob", false, {extended, 3, 145}},
    {"\033Oc", false, {extended, 3, 116}},
    {"\033Od", false, {extended, 3, 115}},
    {"\033[5^", false, {extended, 4, 132}},
    {"\033[6^", false, {extended, 4, 118}},
    {"\033[7^", false, {extended, 4, 119}},
    {"\033[8^", false, {extended, 4, 117}},
    {"\033[2$", false, {extended, 4, 82}},
    {"\033[5$", false, {extended, 4, 73}},
    {"\033[2$x", false, {extended, 4, 82}},
    {"\033[2^", false, {skipped, 4, 0}},
    {"\033[5@", false, {skipped, 4, 0}},

    // xterm modifiers: Ctrl, Alt, Shift, then combinations the PC has no code for.
    {"\033[1;5A", false, {extended, 6, 141}},
    {"\033[1;5B", false, {extended, 6, 145}},
    {"\033[1;5C", false, {extended, 6, 116}},
    {"\033[1;5D", false, {extended, 6, 115}},
    {"\033[1;5H", false, {extended, 6, 119}},
    {"\033[1;5F", false, {extended, 6, 117}},
    {"\033[5;5~", false, {extended, 6, 132}},
    {"\033[6;5~", false, {extended, 6, 118}},
    {"\033O5A", false, {extended, 4, 141}},
    {"\033[1;3A", false, {extended, 6, 152}},
    {"\033[1;3B", false, {extended, 6, 160}},
    {"\033[1;3D", false, {extended, 6, 155}},
    {"\033[1;3C", false, {extended, 6, 157}},
    {"\033[1;2A", false, {extended, 6, 72}},
    {"\033[1;2P", false, {extended, 6, 59}},
    {"\033[5;2~", false, {extended, 6, 73}},
    // Ctrl and Alt with the function keys, as the PC numbers them.
    {"\033[1;5S", false, {extended, 6, 97}},
    {"\033[18;5~", false, {extended, 7, 100}},
    {"\033[20;3~", false, {extended, 7, 112}},
    {"\033[21;3~", false, {extended, 7, 113}},
    {"\033[24;5~", false, {extended, 7, 138}},
    {"\033[1;6A", false, {skipped, 6, 0}},
    {"\033[1;7D", false, {skipped, 6, 0}},
    {"\033[1;3H", false, {skipped, 6, 0}},
    {"\033[3;5~", false, {skipped, 6, 0}},
    {"\033[2A", false, {skipped, 4, 0}},

    // Sequences with no PC key, dropped whole.
    {"\033[99~", false, {skipped, 5, 0}},
    {"\033[Z", false, {skipped, 3, 0}},
    {"\033[200~", false, {skipped, 6, 0}},
    {"\033[27;5;9~", false, {skipped, 9, 0}},
    {"\033[<0;10;5M", false, {skipped, 10, 0}},
    {"\033[2 q", false, {skipped, 5, 0}},
    {"\033[12345~", false, {skipped, 8, 0}},
    {"\033Oj", false, {skipped, 3, 0}},
    {"\033[MA[A", false, {skipped, 6, 0}},

    // Answers to a request for the terminal's attributes: xterm's, tmux's and screen's, the Linux
    // console's, VTE's. None is a key, however long.
    {"\033[?64;1;2;6;9;15;16;17;18;21;22;28c", false, {answer, 35, 'c'}},
    {"\033[?1;2cq", true, {answer, 7, 'c'}},
    {"\033[?6c", false, {answer, 5, 'c'}},
    {"\033[?65;1;9c", false, {answer, 10, 'c'}},
    // Begun, an answer waits as long as a string does, however slowly the rest comes.
    {"\033[?64;1;2;6;9;15", true, {open_string, 0, 0}},
    {"\033[?", true, {open_string, 0, 0}},
    {"\033[?64;1", false, {skipped, 7, 0}},
    // Where the cursor is, asked on row 25; on row 1 it is Ctrl+F3's sequence.
    {"\033[25;1R", false, {answer, 7, 'R'}},
    {"\033[25;80Rx", true, {answer, 8, 'R'}},
    {"\033[1;5R", false, {extended, 6, 96}},
    // 0x9B is no CSI: in UTF-8 it follows a lead byte (e with caron is C4 9B).
    {"\x9b[A", false, {plain, 1, 0x9b}},
    {"\033[?" + std::string(250, '1') + "c", false, {answer, 254, 'c'}},
    {"\033[?" + std::string(300, '1') + "c", true, {skipped, 256, 0}},
    {"\033[?c", false, {skipped, 4, 0}},
    // The answer to a request for the terminal's status, told apart from the others.
    {"\033[0n", false, {answer, 4, 'n'}},
    {"\033[3nx", true, {answer, 4, 'n'}},
    {"\033[n", false, {skipped, 3, 0}},
    {"\033[>0;276;0c", false, {skipped, 11, 0}},
    {"\033[?1;2$y", false, {skipped, 8, 0}},

    // Strings a terminal answers with or a paste carries, dropped whole: DCS (a sixel image), OSC
    // (a title) ended by BEL or ST, APC, PM and SOS.
    {"\033Pq#0;2;0;0;0#1;2;100;100;0#1~~@@vv\033\\q", true, {skipped, 37, 0}},
    {"\033]0;hello\007q", true, {skipped, 10, 0}},
    {"\033]0;hello\033\\", false, {skipped, 11, 0}},
    {"\033_Gf=100;AAAA\033\\", false, {skipped, 15, 0}},
    {"\033^note\033\\", false, {skipped, 8, 0}},
    {"\033Xtext\033\\", false, {skipped, 8, 0}},
    // CAN and SUB end a string and go with it; an ESC of another sequence ends it and is read next.
    {"\033Pq\030a", true, {skipped, 4, 0}},
    {"\033_x\032a", true, {skipped, 4, 0}},
    {"\033]0;t\033[A", true, {skipped, 5, 0}},
    // BEL ends only OSC.
    {"\033Pa\007b", true, {open_string, 0, 0}},
    // Not ended yet: wait for the rest; once no more may come, Alt+Shift+P and the rest were keys.
    {"\033Pq", true, {open_string, 0, 0}},
    {"\033]0;hello\033", true, {open_string, 0, 0}},
    {"\033Pq", false, {plain, 1, 27}},
    {"\033]", false, {plain, 1, 27}},
    // Longer than typing makes: what is surely inside it goes now, the rest later.
    {"\033P" + std::string(300, 'q'), true, {long_string, 302, 'P'}},
    {"\033]" + std::string(254, 'x') + "\033", false, {long_string, 256, ']'}},

    // A lone Escape, and Escape just before another key (or Alt held with it).
    {"\033", true, {incomplete, 0, 0}},
    {"\033", false, {plain, 1, 27}},
    {"\033\033", true, {plain, 1, 27}},
    {"\033\033[A", false, {plain, 1, 27}},
    {"\033\003", false, {plain, 1, 27}},
    {"\033x", false, {plain, 1, 27}},
    {"\033q", true, {plain, 1, 27}},
    {"\033\x7f", false, {plain, 1, 27}},

    // Beginnings of longer sequences: wait for the rest, or drop them once no more can come.
    {"\033[", true, {incomplete, 0, 0}},
    {"\033[", false, {skipped, 2, 0}},
    {"\033[1;", true, {incomplete, 0, 0}},
    {"\033[1;", false, {skipped, 4, 0}},
    {"\033[15", true, {incomplete, 0, 0}},
    {"\033O", true, {incomplete, 0, 0}},
    {"\033O", false, {skipped, 2, 0}},
    {"\033O5", true, {incomplete, 0, 0}},
    {"\033[[", true, {incomplete, 0, 0}},
    {"\033[[", false, {skipped, 3, 0}},
    {"\033[M!", true, {incomplete, 0, 0}},
    {"\033[M!", false, {skipped, 4, 0}},

    // A byte no sequence holds ends it; the byte is decoded next.
    {"\033[1\003", true, {skipped, 3, 0}},
    {"\033[1;5\033[A", true, {skipped, 5, 0}},
    {"\033[1\xe9", true, {skipped, 3, 0}},
    {"\033O\003", true, {skipped, 2, 0}},
    {"\033[[\r", true, {skipped, 3, 0}},

    // Garbage without end is dropped as far as read, even while more may come.
    {"\033[" + std::string(29, '1'), true, {incomplete, 0, 0}},
    {"\033[" + std::string(30, '1'), true, {skipped, 32, 0}},
    {"\033[" + std::string(40, '1'), false, {skipped, 32, 0}},
    {"\033O" + std::string(40, '1'), true, {skipped, 32, 0}},
};

std::string shown(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x1B)
            text += "ESC ";
        else if (byte < 0x20 || byte >= 0x7F)
            text += "<" + std::to_string(byte) + "> ";
        else
            text += std::string(1, c) + " ";
    }
    return text;
}

std::string described(decoded_key key)
{
    const char* kinds[] = {"incomplete", "open string", "plain",      "extended",
                           "skipped",    "answer",      "long string"};
    return std::string(kinds[static_cast<int>(key.kind)]) + " code " + std::to_string(key.code) + ", " +
           std::to_string(key.consumed) + " bytes taken";
}

TEST(key_decoder, decodes_each_terminal_sequence)
{
    for (const decoder_case& c : cases) {
        SCOPED_TRACE(shown(c.bytes) + (c.more_may_follow ? "(more may follow)" : "(nothing more)"));
        EXPECT_EQ(described(decode_key(c.bytes, c.more_may_follow)), described(c.expected));
    }
}

// What the console hands the game for these bytes: an extended key as 0 and then its code.
std::vector<int> delivered_codes(std::string_view bytes)
{
    std::vector<int> codes;
    while (!bytes.empty()) {
        const decoded_key key = decode_key(bytes, false);
        if (key.consumed <= 0) {
            ADD_FAILURE() << "nothing taken from " << shown(bytes);
            break;
        }
        if (key.kind == key_kind::extended)
            codes.push_back(0);
        if (key.kind == key_kind::extended || key.kind == key_kind::plain)
            codes.push_back(key.code);
        bytes.remove_prefix(static_cast<std::size_t>(key.consumed));
    }
    return codes;
}

TEST(key_decoder, delivers_the_keys_of_a_stream_and_nothing_from_inside_its_sequences)
{
    EXPECT_EQ(delivered_codes("\033[Ax\033[1;5D\033[99~q"), (std::vector<int>{0, 72, 'x', 0, 115, 'q'}));
    EXPECT_EQ(delivered_codes("\033OA\033[[A\033[5^\033[2$z\033[MA[Ba"),
              (std::vector<int>{0, 72, 0, 59, 0, 132, 0, 82, 'z', 'a'}));
    EXPECT_EQ(delivered_codes("\033[1\003\033\033[B"), (std::vector<int>{3, 27, 0, 80}));
    EXPECT_EQ(delivered_codes("\033q\0331"), (std::vector<int>{27, 'q', 27, '1'}));
    EXPECT_EQ(delivered_codes(std::string("\0Q\033\0\0\033[6~", 10)), (std::vector<int>{'Q', 27, 0, 81}));
    EXPECT_EQ(delivered_codes("a\033[?1;2cb\033]0;q\007\033Pqq\033\\\033[Ac"),
              (std::vector<int>{'a', 'b', 0, 72, 'c'}));
}

struct string_rest_case {
    std::string bytes;
    int introducer;
    decoded_key expected;
};

TEST(key_decoder, takes_the_rest_of_a_long_string_up_to_its_end)
{
    const string_rest_case rests[] = {
        {"qqq", 'P', {long_string, 3, 'P'}},    {"qq\033", 'P', {long_string, 2, 'P'}},
        {"\033", 'P', {long_string, 0, 'P'}},   {"", ']', {long_string, 0, ']'}},
        {"\\q", 'P', {long_string, 2, 'P'}},    {"qq\033\\q", 'P', {skipped, 4, 'P'}},
        {"\033\\", '_', {skipped, 2, '_'}},     {"title\007q", ']', {skipped, 6, ']'}},
        {"a\007b", 'P', {long_string, 3, 'P'}}, {"a\030b", 'X', {skipped, 2, 'X'}},
        {"\033[A", ']', {skipped, 0, ']'}},
    };
    for (const string_rest_case& c : rests) {
        SCOPED_TRACE(shown(c.bytes));
        EXPECT_EQ(described(decode_string_rest(c.bytes, c.introducer)), described(c.expected));
        EXPECT_EQ(decode_string_rest(c.bytes, c.introducer).code, c.expected.code);
    }
}

TEST(key_decoder, decodes_a_sequence_split_across_two_reads)
{
    std::string bytes = "\033[1;";
    EXPECT_EQ(described(decode_key(bytes, true)), described({incomplete, 0, 0}));
    bytes += "5D";
    EXPECT_EQ(described(decode_key(bytes, true)), described({extended, 6, 115}));
}

// Every escape and two more bytes: the decoder always makes progress once no
// more can come, and the only plain key it makes of an escape is Escape itself.
TEST(key_decoder, never_wedges_or_leaks_a_key_from_a_sequence)
{
    for (int second = 0; second < 256; ++second) {
        for (int third = 0; third < 256; ++third) {
            const std::string bytes = {'\033', static_cast<char>(second), static_cast<char>(third)};
            for (const bool more : {false, true}) {
                const decoded_key key = decode_key(bytes, more);
                SCOPED_TRACE(shown(bytes));
                if (key.kind == key_kind::incomplete || key.kind == key_kind::open_string) {
                    ASSERT_TRUE(more);
                    ASSERT_EQ(key.consumed, 0);
                    continue;
                }
                ASSERT_GE(key.consumed, 1);
                ASSERT_LE(key.consumed, 3);
                if (key.kind == key_kind::plain) {
                    ASSERT_EQ(key.code, 27);
                    ASSERT_EQ(key.consumed, 1);
                }
            }
        }
    }
}

}  // namespace
