#include "console/encoding.h"

#include <array>
#include <cstddef>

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

// Every code point in the table lies below U+10000, so three bytes at most.
void append_utf8(char32_t code_point, std::string& out)
{
    auto byte = [](char32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
    if (code_point < 0x80) {
        out += byte(code_point);
    }
    else if (code_point < 0x800) {
        out += byte(0xC0 | (code_point >> 6));
        out += byte(0x80 | (code_point & 0x3F));
    }
    else {
        out += byte(0xE0 | (code_point >> 12));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    }
}

void append_cp437(unsigned char byte, std::string& out) { append_utf8(cp437_high[byte - 0x80u], out); }

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The length of the well-formed UTF-8 character at the front of `text`, or 0.
// C1 controls (U+0080 to U+009F) count as ill-formed: some terminals obey them.
std::size_t utf8_length(std::string_view text)
{
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;   // the range of the second byte, narrowed so that
    unsigned char high = 0xBF;  // overlong forms, surrogates and values past U+10FFFF fail
    if (lead == 0xC2) {
        length = 2;
        low = 0xA0;
    }
    else if (lead >= 0xC3 && lead <= 0xDF) {
        length = 2;
    }
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    }
    if (length == 0 || text.size() < length)
        return 0;
    if (at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    }
    return length;
}

}  // namespace

void encode_glyph(unsigned char glyph, bool utf8, std::string& out)
{
    if (glyph < 0x80) {
        out += is_control(glyph) ? '?' : static_cast<char>(glyph);
        return;
    }
    if (utf8)
        append_cp437(glyph, out);
    else if (glyph >= first_enemy && glyph <= last_enemy)
        out += enemy_stand_ins[static_cast<std::size_t>(glyph - first_enemy)];
    else
        out += '?';
}

void encode_text(std::string_view text, bool utf8, std::string& out)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out += "\r\n";  // the terminal no longer adds the carriage return itself
            ++i;
        }
        else if (byte == '\t' || (byte < 0x80 && !is_control(byte))) {
            out += text[i];
            ++i;
        }
        else if (is_control(byte)) {
            out += caret_form(byte);
            ++i;
        }
        else if (!utf8) {
            // 0xA0 and up are the terminal's own letters; below them lie its C1 controls.
            out += byte >= 0xA0 ? text[i] : '?';
            ++i;
        }
        else if (const std::size_t length = utf8_length(text.substr(i)); length > 0) {
            out += text.substr(i, length);
            i += length;
        }
        else {
            append_cp437(byte, out);
            ++i;
        }
    }
}

text_cell next_text_cell(std::string_view text, bool utf8)
{
    const auto byte = static_cast<unsigned char>(text[0]);
    const std::size_t length = byte < 0x80 || !utf8 ? 0 : utf8_length(text);
    if (length == 0)
        return {byte, 1};
    char32_t code_point = byte & (0xFFu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
    for (std::size_t i = 0; i < cp437_high.size(); ++i)
        if (cp437_high[i] == code_point)
            return {static_cast<unsigned char>(0x80 + i), length};
    return {'?', length};
}

std::string_view caret_form(unsigned char byte)
{
    static constexpr std::string_view forms = "^@^A^B^C^D^E^F^G^H^I^J^K^L^M^N^O"
                                              "^P^Q^R^S^T^U^V^W^X^Y^Z^[^\\^]^^^_";
    if (byte < 0x20)
        return forms.substr(2u * byte, 2);
    if (byte == 0x7F)
        return "^?";
    return {};
}
