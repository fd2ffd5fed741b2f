/*
 * Turns one console key event into the game's typed keys. A key with a character gives its UTF-8
 * bytes, one plain key per byte. A key without one is looked up as a navigation or function key
 * and gives one extended PC code, built from the modifiers held. The reader carries a high
 * surrogate from one event to the next, so a character outside the BMP gives its bytes only with
 * its second half. A repeat count sends the same keys that many times.
 */
#include "windows/key_events.h"

#include "console/pc_keys.h"
#include "console/utf8.h"

#include <optional>
#include <string>

namespace {

std::optional<pc_key_name> pc_key_of(std::uint16_t code)
{
    switch (code) {
    case virtual_key::up:
        return pc_key_name::up;
    case virtual_key::down:
        return pc_key_name::down;
    case virtual_key::right:
        return pc_key_name::right;
    case virtual_key::left:
        return pc_key_name::left;
    case virtual_key::home:
        return pc_key_name::home;
    case virtual_key::end:
        return pc_key_name::end;
    case virtual_key::page_up:
        return pc_key_name::page_up;
    case virtual_key::page_down:
        return pc_key_name::page_down;
    case virtual_key::insert:
        return pc_key_name::insert;
    case virtual_key::del:
        return pc_key_name::del;
    default:
        break;
    }
    // This relies on F1 to F12 being in a row in both tables; for example, F5 is 0x74, which gives
    // f1 plus 4.
    if (code >= virtual_key::f1 && code <= virtual_key::f12)
        return static_cast<pc_key_name>(static_cast<int>(pc_key_name::f1) + (code - virtual_key::f1));
    return std::nullopt;
}

// Ctrl and Alt together are AltGr, or a chord the PC gives no code.
modifier held(std::uint32_t state)
{
    const bool shift = (state & control_key::shift) != 0;
    const bool ctrl = (state & (control_key::left_ctrl | control_key::right_ctrl)) != 0;
    const bool alt = (state & (control_key::left_alt | control_key::right_alt)) != 0;
    // Any two modifiers at once, such as Ctrl with Shift, count as other.
    if (shift + ctrl + alt > 1)
        return modifier::other;
    if (ctrl)
        return modifier::ctrl;
    if (alt)
        return modifier::alt;
    return shift ? modifier::shift : modifier::none;
}

bool high_half(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool low_half(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The character's bytes, or none while it waits for its second half. A
// half without its partner is no character.
std::string character_bytes(key_event_reader& reader, char16_t unit)
{
    std::string bytes;
    const char16_t high = reader.high_surrogate;
    // A waiting half is cleared first, so whatever unit follows it, the half is dropped unless
    // that unit is its low partner.
    reader.high_surrogate = 0;
    if (high_half(unit))
        reader.high_surrogate = unit;
    else if (low_half(unit) && high != 0)
        append_utf8(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00), bytes);
    else if (!low_half(unit))
        append_utf8(unit, bytes);
    return bytes;
}

}  // namespace

void read_key_event(key_event_reader& reader, const console_key_event& event, std::vector<typed_key>& keys)
{
    // When Alt is let go after a code typed on the keypad, the release carries the character, so
    // it counts as a press.
    const bool typed_on_alt_release =
        !event.down && event.virtual_key == virtual_key::alt && event.character != 0;
    if (!event.down && !typed_on_alt_release)
        return;
    // A console may count a press as 0 times; it still is one.
    const int presses = event.repeat == 0 ? 1 : event.repeat;
    if (event.character != 0) {
        // The surrogate state moves only once per event, however many presses it counts. A high
        // half gives no bytes, so it pushes no keys.
        const std::string bytes = character_bytes(reader, event.character);
        for (int press = 0; press < presses; ++press)
            for (const char byte : bytes)
                keys.push_back({key_kind::plain, static_cast<unsigned char>(byte)});
        return;
    }
    const std::optional<pc_key_name> name = pc_key_of(event.virtual_key);
    if (!name)
        return;
    const int code = pc_code(pc_key_named(*name), held(event.control_state));
    // A zero code means this key has no PC code with these modifiers, so nothing is sent.
    if (code == 0)
        return;
    for (int press = 0; press < presses; ++press)
        keys.push_back({key_kind::extended, code});
}
