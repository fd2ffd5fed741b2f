#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one rule for where a UTF-8 character ends, for the console that shows
// text and for the high-score table that cuts a long name: a cut must fall
// where the console sees a character end.

inline bool is_utf8_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// How many bytes the UTF-8 character that `lead` begins takes, or 0 for a
// byte that begins none (C0 and C1 would begin overlong forms only).
inline std::size_t utf8_lead_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The length of the well-formed UTF-8 character at the front of `text`, or
// 0 when it begins none: overlong forms, surrogates and values past
// U+10FFFF are no characters.
inline std::size_t utf8_length(std::string_view text)
{
    if (text.empty())
        return 0;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    const std::size_t length = utf8_lead_length(lead);
    if (length == 0 || text.size() < length)
        return 0;
    // The range of the second byte, narrowed so that overlong forms,
    // surrogates and values past U+10FFFF fail.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF4)
        high = 0x8F;
    if (at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_utf8_continuation(at(i)))
            return 0;
    }
    return length;
}

// Appends the UTF-8 form of `code_point`, a Unicode scalar value.
inline void append_utf8(char32_t code_point, std::string& out)
{
    auto byte = [](char32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
    if (code_point < 0x80) {
        out += byte(code_point);
    }
    else if (code_point < 0x800) {
        out += byte(0xC0 | (code_point >> 6));
        out += byte(0x80 | (code_point & 0x3F));
    }
    else if (code_point < 0x10000) {
        out += byte(0xE0 | (code_point >> 12));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    }
    else {
        out += byte(0xF0 | (code_point >> 18));
        out += byte(0x80 | ((code_point >> 12) & 0x3F));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    }
}
