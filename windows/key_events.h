#pragma once

#include "console/keyboard.h"

#include <cstdint>
#include <vector>

// The Windows console's key events as the game's keys. Pure, and written in
// portable types, so that it is tested on every system.

// A key event as the console reports it (KEY_EVENT_RECORD).
struct console_key_event {
    bool down;
    std::uint16_t repeat;       // how often the key was pressed, as it autorepeated
    std::uint16_t virtual_key;  // VK_ code
    char16_t character;         // UTF-16 unit; 0 when the key gives none
    std::uint32_t control_state;
};

// The documented values of the virtual-key codes and control-key states the
// mapping looks at.
namespace virtual_key {
constexpr std::uint16_t page_up = 0x21;  // VK_PRIOR
constexpr std::uint16_t page_down = 0x22;
constexpr std::uint16_t end = 0x23;
constexpr std::uint16_t home = 0x24;
constexpr std::uint16_t left = 0x25;
constexpr std::uint16_t up = 0x26;
constexpr std::uint16_t right = 0x27;
constexpr std::uint16_t down = 0x28;
constexpr std::uint16_t insert = 0x2D;
constexpr std::uint16_t del = 0x2E;
constexpr std::uint16_t f1 = 0x70;  // F1 to F12 in a row
constexpr std::uint16_t f12 = 0x7B;
constexpr std::uint16_t alt = 0x12;  // VK_MENU
}  // namespace virtual_key

namespace control_key {
constexpr std::uint32_t right_alt = 0x0001;
constexpr std::uint32_t left_alt = 0x0002;
constexpr std::uint32_t right_ctrl = 0x0004;
constexpr std::uint32_t left_ctrl = 0x0008;
constexpr std::uint32_t shift = 0x0010;
}  // namespace control_key

// What the events so far leave unfinished: the first half of a character
// outside the BMP, which comes as two events.
struct key_event_reader {
    char16_t high_surrogate = 0;
};

// Appends the keys `event` gives, once for each press it counts. A key with
// a character gives that character as UTF-8, a byte a key; a key without one
// gives its PC code as an extended key, by its virtual-key code and the
// modifiers held. Releases, Shift, Ctrl and Alt alone, and keys with no PC
// code give nothing; so does a release, but for the character Windows types
// when Alt is let go after a code on the keypad.
void read_key_event(key_event_reader& reader, const console_key_event& event, std::vector<typed_key>& keys);
