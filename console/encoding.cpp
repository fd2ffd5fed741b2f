#include "console/encoding.h"

#include "console/utf8.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Code page 437 bytes 0x80 to 0xFF as Unicode code points, a row of 16 bytes per line.
constexpr std::array<char32_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80 Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //      ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90 É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //      ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0 á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //      ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //      ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0 └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //      ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //      ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0 α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //      Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //      ° ∙ · √ ⁿ ² ■ no-break space
};

// Letters that look like the enemies Φ Θ Ω δ ∞ φ ε ∩ (bytes 0xE8 to 0xEF), each
// different, so a terminal without UTF-8 still tells the eight apart.
constexpr std::array<char, 8> enemy_stand_ins = {'F', 'Q', 'W', 'd', '8', 'f', 'e', 'n'};
constexpr unsigned char first_enemy = 0xE8;
constexpr unsigned char last_enemy = 0xEF;
static_assert(last_enemy - first_enemy + 1 == enemy_stand_ins.size());

struct code_range {
    char32_t first;
    char32_t last;
};

// Marks that combine with the character before them (the common blocks of
// general category Mn and Me, Hangul's medial vowels and final consonants,
// and the variation selectors).
constexpr code_range combining_marks[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A},   {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8},   {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},   {0x0816, 0x082D}, {0x0859, 0x085B},
    {0x08D3, 0x08E1}, {0x08E3, 0x0902}, {0x093A, 0x093A},   {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0962, 0x0963},   {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC},   {0x0EC8, 0x0ECD}, {0x1160, 0x11FF},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF},   {0x302A, 0x302D}, {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

// East Asian wide and full-width characters, and the emoji shown in two
// columns.
constexpr code_range wide_characters[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
    {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Format, bidi and separator characters: they may be invisible, reorder
// the text after them or break the line, so they never reach the terminal.
constexpr code_range hidden_characters[] = {
    {0x00AD, 0x00AD}, {0x061C, 0x061C},   {0x180E, 0x180E},   {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

template <std::size_t count> bool in_ranges(char32_t character, const code_range (&ranges)[count])
{
    const auto* found = std::lower_bound(std::begin(ranges), std::end(ranges), character,
                                         [](const code_range& range, char32_t c) { return range.last < c; });
    return found != std::end(ranges) && found->first <= character;
}

cell cp437_cell(unsigned char byte)
{
    std::string bytes;
    append_utf8(cp437_high[byte - 0x80u], bytes);
    return narrow_cell(bytes);
}

// The length of the well-formed UTF-8 character at the front of `text`, or
// 0. C1 controls (U+0080 to U+009F) count as ill-formed: some terminals obey
// them.
std::size_t shown_utf8_length(std::string_view text)
{
    const std::size_t length = utf8_length(text);
    const bool c1 = length == 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
                    static_cast<unsigned char>(text[1]) < 0xA0;
    return c1 ? 0 : length;
}

char32_t decode_utf8(std::string_view character)
{
    const auto lead = static_cast<unsigned char>(character[0]);
    char32_t code_point = lead & (0xFFu >> (character.size() + 1));
    for (std::size_t i = 1; i < character.size(); ++i)
        code_point = (code_point << 6) | (static_cast<unsigned char>(character[i]) & 0x3Fu);
    return code_point;
}

text_piece glyph_piece(cell shown, std::size_t length) { return {piece_kind::glyph, length, shown, 0}; }

text_piece hidden_piece(char32_t character, std::size_t length)
{
    return {piece_kind::hidden, length, {}, character};
}

}  // namespace

std::size_t unfinished_length(std::string_view text, bool utf8)
{
    if (!utf8)
        return 0;
    // The last byte that is not a continuation, among the last three.
    for (std::size_t back = 1; back <= std::min<std::size_t>(text.size(), 3); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if (!is_utf8_continuation(byte))
            return back < utf8_lead_length(byte) ? back : 0;
    }
    return 0;
}

const cell& glyph_cell(unsigned char glyph, bool utf8)
{
    static const auto cells = [] {
        std::array<std::array<cell, 256>, 2> table{};
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const auto glyph_byte = static_cast<unsigned char>(byte);
            cell plain = narrow_cell(std::string(1, is_control(glyph_byte) ? '?' : static_cast<char>(byte)));
            if (glyph_byte < 0x80) {
                table[0][byte] = table[1][byte] = plain;
                continue;
            }
            table[1][byte] = cp437_cell(glyph_byte);
            table[0][byte] = narrow_cell(glyph_byte >= first_enemy && glyph_byte <= last_enemy
                                             ? std::string(1, enemy_stand_ins[byte - first_enemy])
                                             : std::string("?"));
        }
        return table;
    }();
    return cells[utf8 ? 1 : 0][glyph];
}

text_piece next_text_piece(std::string_view text, bool utf8)
{
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte == '\n')
        return {piece_kind::newline, 1, {}, 0};
    if (byte == '\t')
        return {piece_kind::tab, 1, {}, 0};
    if (is_control(byte))
        return hidden_piece(byte, 1);
    if (byte < 0x80)
        return glyph_piece(narrow_cell(text.substr(0, 1)), 1);
    if (!utf8)
        return glyph_piece(narrow_cell(byte >= 0xA0 ? text.substr(0, 1) : "?"), 1);

    const std::size_t length = shown_utf8_length(text);
    if (length == 0)
        return glyph_piece(cp437_cell(byte), 1);
    const std::string_view bytes = text.substr(0, length);
    const char32_t character = decode_utf8(bytes);
    if (in_ranges(character, hidden_characters))
        return hidden_piece(character, length);
    cell shown = narrow_cell(bytes);
    const int width = character_width(character);
    if (width == 0)
        return {piece_kind::combining, length, shown, 0};
    shown.width = static_cast<std::uint8_t>(width);
    return glyph_piece(shown, length);
}

std::string visible_form(char32_t character)
{
    if (character < 0x20)
        return {'^', static_cast<char>(character + 0x40)};
    if (character == 0x7F)
        return "^?";
    std::array<char, 16> text{};
    const int written = std::snprintf(text.data(), text.size(), "<U+%04X>", static_cast<unsigned>(character));
    return {text.data(), static_cast<std::size_t>(std::max(written, 0))};
}

int character_width(char32_t character)
{
    if (in_ranges(character, combining_marks))
        return 0;
    if (in_ranges(character, wide_characters))
        return 2;
    return 1;
}

namespace {

// Running text into a picture, and through `sent` the bytes that make the
// terminal show the same, or none.
template <typename Sink> void place_text(picture& into, std::string_view text, bool utf8, Sink sent)
{
    while (!text.empty()) {
        const text_piece piece = next_text_piece(text, utf8);
        switch (piece.kind) {
        case piece_kind::glyph:
            picture_put(into, piece.shown);
            sent(piece.shown.text());
            break;
        case piece_kind::combining:
            if (picture_attach(into, piece.shown.text()))
                sent(piece.shown.text());
            break;
        case piece_kind::newline:
            picture_newline(into);
            sent("\r\n");  // the terminal no longer adds the carriage return itself
            break;
        case piece_kind::tab:
            picture_tab(into);
            sent("\t");
            break;
        case piece_kind::hidden:
            for (char byte : visible_form(piece.character)) {
                picture_put(into, narrow_cell(std::string_view(&byte, 1)));
                sent(std::string_view(&byte, 1));
            }
            break;
        }
        text.remove_prefix(piece.length);
    }
}

}  // namespace

void place_running_text(picture& into, std::string_view text, bool utf8)
{
    place_text(into, text, utf8, [](std::string_view) {});
}

void place_running_text(picture& into, std::string_view text, bool utf8, std::string& sent)
{
    place_text(into, text, utf8, [&](std::string_view bytes) { sent += bytes; });
}

std::string running_text_bytes(std::string_view text, bool utf8)
{
    picture scratch;
    std::string sent;
    place_running_text(scratch, text, utf8, sent);
    return sent;
}
