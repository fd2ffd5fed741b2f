/*
 * Checks that a key_event_reader turns console key events into the keys a PC program reads. Each
 * case's events go in order through read_key_event with a reader of their own, and the typed keys
 * it appends are written out as text to compare with the case's expected string. Because keys_of
 * makes a new reader for each case, a surrogate half or anything else the reader keeps cannot pass
 * from one case into the next. The down and up helpers build presses and releases with defaults,
 * so each case names only what it tests.
 */
#include "windows/key_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace vk = virtual_key;
constexpr std::uint32_t shift = control_key::shift;
constexpr std::uint32_t ctrl = control_key::left_ctrl;
constexpr std::uint32_t right_ctrl = control_key::right_ctrl;
constexpr std::uint32_t alt = control_key::left_alt;
// AltGr comes as left Ctrl and right Alt together, so a chord of both is how these cases give it.
constexpr std::uint32_t alt_gr = control_key::left_ctrl | control_key::right_alt;
constexpr std::uint16_t vk_shift = 0x10, vk_control = 0x11, vk_capital = 0x14, vk_a = 0x41, vk_c = 0x43;

// What the keys come out as: a byte each for plain keys, "0 code" for an
// extended one, space-separated.
std::string keys_of(const std::vector<console_key_event>& events)
{
    // One reader for all of a case's events, so a high surrogate from one event can pair with the
    // low one in the next.
    key_event_reader reader;
    std::vector<typed_key> keys;
    for (const console_key_event& event : events)
        read_key_event(reader, event, keys);
    std::string text;
    for (const typed_key& key : keys) {
        if (!text.empty())
            text += ' ';
        // An extended key is the PC's two-byte form, a 0 and then its code: Ctrl+Up comes out as
        // "0 141", and a plain 'a' as "97".
        text += key.kind == key_kind::extended ? "0 " + std::to_string(key.code) : std::to_string(key.code);
    }
    return text;
}

// The brace order must follow console_key_event's own field order: pressed, repeat count, virtual
// key, character, control state.
console_key_event down(std::uint16_t code, char16_t character = 0, std::uint32_t state = 0,
                       std::uint16_t repeat = 1)
{
    return {true, repeat, code, character, state};
}

console_key_event up(std::uint16_t code, char16_t character = 0, std::uint32_t state = 0)
{
    // A release always carries a repeat count of 1.
    return {false, 1, code, character, state};
}

struct key_event_case {
    const char* name;
    std::vector<console_key_event> events;
    std::string keys;
};

const key_event_case cases[] = {
    // The keys of play and their PC codes, by virtual-key code.
    {"arrows", {down(vk::up), down(vk::left), down(vk::right), down(vk::down)}, "0 72 0 75 0 77 0 80"},
    {"Page Down, Home, End, Insert, Delete",
     {down(vk::page_down), down(vk::home), down(vk::end), down(vk::insert), down(vk::del)},
     "0 81 0 71 0 79 0 82 0 83"},
    {"F1, F10, and F11 and F12, whose scan codes 87 and 88 are not their PC codes",
     {down(vk::f1), down(vk::f1 + 9), down(vk::f1 + 10), down(vk::f12)},
     "0 59 0 68 0 133 0 134"},

    // Modifiers, as the PC gives them codes.
    {"Shift leaves an arrow as it is", {down(vk::up, 0, shift)}, "0 72"},
    {"Ctrl+Up, which comes as scan code 72 with Ctrl held", {down(vk::up, 0, ctrl)}, "0 141"},
    {"either Ctrl", {down(vk::right, 0, right_ctrl), down(vk::page_down, 0, ctrl)}, "0 116 0 118"},
    {"Alt", {down(vk::f1, 0, alt), down(vk::left, 0, control_key::right_alt)}, "0 104 0 155"},
    {"chords and keys the PC has no code for",
     {down(vk::up, 0, ctrl | shift), down(vk::f1, 0, alt_gr), down(vk::insert, 0, ctrl),
      down(vk::home, 0, alt)},
     ""},

    // Characters, as UTF-8, a byte a key.
    {"letters", {down(vk_a, u'a'), down(vk_a, u'A', shift)}, "97 65"},
    {"Ctrl+C as the key 3, Ctrl+L, which asks for the screen again, as 12",
     {down(vk_c, 3, ctrl), down(0x4C, 12, ctrl)},
     "3 12"},
    {"AltGr and Alt keep the character",
     {down(0x45, u'\u20ac', alt_gr), down(vk_a, u'a', alt)},
     "226 130 172 97"},
    {"Latin-1", {down(0, u'\u00e9')}, "195 169"},
    {"a surrogate pair is one character", {down(0, u'\xd83d'), down(0, u'\xde00')}, "240 159 152 128"},
    {"a half without its partner is none", {down(0, u'\xde00'), down(0, u'\xd83d'), down(vk_a, u'a')}, "97"},

    // What is not a key press.
    {"releases", {up(vk_a, u'a'), up(vk::up)}, ""},
    {"Shift, Ctrl, Alt and Caps Lock alone",
     {down(vk_shift, 0, shift), down(vk_control, 0, ctrl), down(vk::alt, 0, alt), down(vk_capital)},
     ""},
    {"but the character Alt and a code on the keypad type as Alt is let go",
     {up(vk::alt, u'\u00e9')},
     "195 169"},

    // Autorepeat counts every press.
    {"repeat counts",
     {down(vk_a, u'a', 0, 3), down(vk::right, 0, 0, 2), down(0, u'\u00e9', 0, 2)},
     "97 97 97 0 77 0 77 195 169 195 169"},
    {"a count of 0 is one press", {down(vk_a, u'a', 0, 0)}, "97"},
};

TEST(key_events_test, give_the_keys_of_the_pc)
{
    // A failing case names itself through its text, since every case runs in this one test.
    for (const key_event_case& tried : cases)
        EXPECT_EQ(keys_of(tried.events), tried.keys) << tried.name;
}

}  // namespace
