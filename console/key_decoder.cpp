#include "console/key_decoder.h"

#include "console/encoding.h"
#include "console/pc_keys.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace {

constexpr unsigned char escape = 0x1B;

constexpr unsigned char bell = 0x07;
constexpr unsigned char cancel = 0x18;      // CAN
constexpr unsigned char substitute = 0x1A;  // SUB

// A sequence this long without its final byte is garbage; dropping what was
// read keeps the keys behind it coming.
constexpr std::size_t longest_sequence = 32;

// xterm's answer to a request for its attributes is 35 bytes long, and the
// list of features in it grows.
constexpr std::size_t longest_answer = 256;

// A string longer than this without its end is no one's typing.
constexpr std::size_t longest_typed_string = 256;

// xterm sends 1 plus a bit each for Shift (1), Alt (2) and Ctrl (4).
modifier xterm_modifier(int value)
{
    switch (value) {
    case 1:
        return modifier::none;
    case 2:
        return modifier::shift;
    case 3:
        return modifier::alt;
    case 5:
        return modifier::ctrl;
    default:
        return modifier::other;
    }
}

// Up to two numbers split by ';'. Anything else (private markers, empty or
// overlong numbers) is no key's.
struct parameters {
    bool valid = true;
    int count = 0;
    std::array<int, 2> values{};
};

parameters parse_parameters(std::string_view text)
{
    parameters result;
    if (text.empty())
        return result;
    int digits = 0;
    for (const char c : text) {
        if (c == ';' && digits > 0 && result.count == 0) {
            ++result.count;
            digits = 0;
        }
        else if (c >= '0' && c <= '9' && digits < 4) {
            auto& value = result.values[static_cast<std::size_t>(result.count)];
            value = value * 10 + (c - '0');
            ++digits;
        }
        else {
            return {false};
        }
    }
    if (digits == 0)
        return {false};
    ++result.count;
    return result;
}

decoded_key skipped(std::size_t count) { return {key_kind::skipped, static_cast<int>(count), 0}; }

decoded_key unfinished(std::string_view bytes, bool more_may_follow)
{
    if (more_may_follow)
        return {key_kind::incomplete, 0, 0};
    return skipped(bytes.size());
}

bool all_digits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

decoded_key look_up(std::string_view form, modifier held, std::size_t length)
{
    for (const pc_key& key : pc_keys) {
        if (std::find(key.forms.begin(), key.forms.end(), form) == key.forms.end())
            continue;
        const int code = pc_code(key, held);
        if (code == 0)
            return skipped(length);
        return {key_kind::extended, static_cast<int>(length), code};
    }
    return skipped(length);
}

// CSI ? numbers c: what a terminal answers a request for its attributes.
bool is_attributes_answer(std::string_view sequence)
{
    const std::string_view numbers = sequence.substr(3, sequence.size() - 4);
    return sequence[2] == '?' && sequence.back() == 'c' && !numbers.empty() &&
           numbers.find_first_not_of("0123456789;") == std::string_view::npos;
}

// CSI number n: what a terminal answers a request for its status.
bool is_status_answer(std::string_view sequence)
{
    return sequence.back() == 'n' && all_digits(sequence.substr(2, sequence.size() - 3));
}

// CSI row ; column R: where the cursor is. Ctrl+F3 and the like send the
// same with row 1, so the game asks it with the cursor on another row.
bool is_position_report(std::string_view sequence)
{
    const std::string_view numbers = sequence.substr(2, sequence.size() - 3);
    const std::size_t split = numbers.find(';');
    return sequence.back() == 'R' && split != std::string_view::npos &&
           all_digits(numbers.substr(0, split)) && all_digits(numbers.substr(split + 1)) &&
           numbers.substr(0, split) != "1";
}

// A whole CSI sequence: ESC [, parameters, final byte.
decoded_key finish_csi(std::string_view sequence)
{
    if (is_attributes_answer(sequence))
        return {key_kind::answer, static_cast<int>(sequence.size()), 'c'};
    if (is_position_report(sequence))
        return {key_kind::answer, static_cast<int>(sequence.size()), 'R'};
    if (is_status_answer(sequence))
        return {key_kind::answer, static_cast<int>(sequence.size()), 'n'};
    const char final_byte = sequence.back();
    const parameters numbers = parse_parameters(sequence.substr(2, sequence.size() - 3));
    if (!numbers.valid)
        return skipped(sequence.size());
    modifier held = modifier::other;
    std::string form = "[";
    if (final_byte == '~' || final_byte == '^' || final_byte == '$') {
        if (numbers.count == 0)
            return skipped(sequence.size());
        form += std::to_string(numbers.values[0]) + '~';
        if (final_byte == '~')
            held = numbers.count == 1 ? modifier::none : xterm_modifier(numbers.values[1]);
        else if (numbers.count == 1)
            held = final_byte == '^' ? modifier::ctrl : modifier::shift;  // rxvt's way of saying so
    }
    else if (final_byte >= 'a' && final_byte <= 'd') {
        // rxvt's Shift+arrow: the arrow's final in lower case.
        form += static_cast<char>(final_byte - 'a' + 'A');
        if (numbers.count == 0)
            held = modifier::shift;
    }
    else {
        form += final_byte;
        if (numbers.count == 0 || (numbers.count == 1 && numbers.values[0] == 1))
            held = modifier::none;
        else if (numbers.count == 2 && numbers.values[0] == 1)
            held = xterm_modifier(numbers.values[1]);
    }
    return look_up(form, held, sequence.size());
}

decoded_key decode_csi(std::string_view bytes, bool more_may_follow)
{
    if (bytes.size() == 2)
        return unfinished(bytes, more_may_follow);
    if (bytes[2] == '[') {
        // The Linux console's F1 to F5: ESC [ [ and a letter.
        if (bytes.size() == 3)
            return unfinished(bytes, more_may_follow);
        if (is_control(static_cast<unsigned char>(bytes[3])))
            return skipped(3);
        return look_up(bytes.substr(1, 3), modifier::none, 4);
    }
    if (bytes[2] == 'M') {
        // An X10 mouse report: button, column and row follow as three bytes of any value.
        return bytes.size() >= 6 ? skipped(6) : unfinished(bytes, more_may_follow);
    }
    // Only an answer begins with '?'; keys never do.
    const std::size_t longest = bytes[2] == '?' ? longest_answer : longest_sequence;
    const std::size_t end = std::min(bytes.size(), longest);
    for (std::size_t i = 2; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x40 && byte <= 0x7E)
            return finish_csi(bytes.substr(0, i + 1));
        // rxvt ends Shift+key with $, which would otherwise begin the intermediates and eat the next key.
        if (byte == '$' && all_digits(bytes.substr(2, i - 2)))
            return finish_csi(bytes.substr(0, i + 1));
        // No sequence holds a control byte: this one was cut off, and the byte is a key of its own.
        if (byte < 0x20 || byte > 0x3F)
            return skipped(i);
    }
    if (bytes.size() >= longest)
        return skipped(longest);
    // What follows ESC [ ? is an answer, however slowly it comes.
    if (bytes[2] == '?' && more_may_follow)
        return {key_kind::open_string, 0, 0};
    return unfinished(bytes, more_may_follow);
}

decoded_key decode_ss3(std::string_view bytes, bool more_may_follow)
{
    const std::size_t end = std::min(bytes.size(), longest_sequence);
    for (std::size_t i = 2; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte >= '0' && byte <= '9') || byte == ';')
            continue;  // old xterm put the modifier here: ESC O 5 A
        if (is_control(byte) || byte >= 0x80)
            return skipped(i);
        const parameters numbers = parse_parameters(bytes.substr(2, i - 2));
        modifier held = modifier::other;
        if (numbers.valid && numbers.count == 0)
            held = modifier::none;
        else if (numbers.valid && numbers.count == 1)
            held = xterm_modifier(numbers.values[0]);
        else if (numbers.valid && numbers.count == 2 && numbers.values[0] == 1)
            held = xterm_modifier(numbers.values[1]);
        std::string form = "O";
        form += static_cast<char>(byte);
        if (byte >= 'a' && byte <= 'd') {
            // rxvt's Ctrl+arrow: the arrow's final in lower case.
            form[1] = static_cast<char>(byte - 'a' + 'A');
            held = held == modifier::none ? modifier::ctrl : modifier::other;
        }
        return look_up(form, held, i + 1);
    }
    return bytes.size() >= longest_sequence ? skipped(longest_sequence) : unfinished(bytes, more_may_follow);
}

bool introduces_string(unsigned char byte)
{
    return byte == 'P' || byte == ']' || byte == '_' || byte == '^' || byte == 'X';
}

struct string_scan {
    bool ended;
    std::size_t length;  // of the string's bytes in the body, with its end
};

// Looks for the end of a string in `body`, which follows its introducer.
string_scan scan_string(std::string_view body, int introducer)
{
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto byte = static_cast<unsigned char>(body[i]);
        if (byte == cancel || byte == substitute || (byte == bell && introducer == ']'))
            return {true, i + 1};
        if (byte == escape) {
            if (i + 1 == body.size())
                return {false, i};  // its ST may be on the way
            // Any other sequence ends the string and is read on its own.
            return {true, body[i + 1] == '\\' ? i + 2 : i};
        }
    }
    return {false, body.size()};
}

decoded_key decode_string(std::string_view bytes, bool more_may_follow)
{
    const int introducer = bytes[1];
    const string_scan scan = scan_string(bytes.substr(2), introducer);
    if (scan.ended)
        return skipped(2 + scan.length);
    if (bytes.size() >= longest_typed_string)
        return {key_kind::long_string, static_cast<int>(2 + scan.length), introducer};
    if (more_may_follow)
        return {key_kind::open_string, 0, 0};
    return {key_kind::plain, 1, escape};
}

}  // namespace

decoded_key decode_string_rest(std::string_view bytes, int introducer)
{
    const string_scan scan = scan_string(bytes, introducer);
    return {scan.ended ? key_kind::skipped : key_kind::long_string, static_cast<int>(scan.length),
            introducer};
}

decoded_key decode_key(std::string_view bytes, bool more_may_follow)
{
    const auto first = static_cast<unsigned char>(bytes[0]);
    // NUL (Ctrl+Space, Ctrl+@) has no PC code; taken as a key it would pass
    // for the first half of an extended one.
    if (first == 0)
        return skipped(1);
    if (first != escape)
        return {key_kind::plain, 1, first};
    if (bytes.size() == 1)
        return more_may_follow ? decoded_key{key_kind::incomplete, 0, 0}
                               : decoded_key{key_kind::plain, 1, escape};
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second == '[')
        return decode_csi(bytes, more_may_follow);
    if (second == 'O')
        return decode_ss3(bytes, more_may_follow);
    if (introduces_string(second))
        return decode_string(bytes, more_may_follow);
    // Escape pressed just before another key, or Alt held with it: the key
    // still counts, so Escape goes first on its own and the key follows.
    return {key_kind::plain, 1, escape};
}
