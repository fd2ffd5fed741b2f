/*
 * Reads the console's input records into the game's keyboard queue. take_console_input drains what
 * is waiting, and take_events passes each key event through a key_event_reader whose state lasts
 * between events. Keys wait in a deque until taken. Window-size records only set
 * held_console.size_event, which follow_window reads, and Ctrl+C sets held_console.ending.
 */
#include "windows/console_input.h"

#include "console/keyboard.h"
#include "windows/console_state.h"
#include "windows/key_events.h"

#include <deque>
#include <iterator>
#include <vector>

// The shared key decoder's codes must equal the Windows values, because wVirtualKeyCode and
// dwControlKeyState are handed to it unchanged.
static_assert(virtual_key::up == VK_UP && virtual_key::down == VK_DOWN && virtual_key::left == VK_LEFT &&
              virtual_key::right == VK_RIGHT && virtual_key::page_up == VK_PRIOR &&
              virtual_key::page_down == VK_NEXT && virtual_key::home == VK_HOME &&
              virtual_key::end == VK_END && virtual_key::insert == VK_INSERT &&
              virtual_key::del == VK_DELETE && virtual_key::f1 == VK_F1 && virtual_key::f12 == VK_F12 &&
              virtual_key::alt == VK_MENU);
static_assert(control_key::right_alt == RIGHT_ALT_PRESSED && control_key::left_alt == LEFT_ALT_PRESSED &&
              control_key::right_ctrl == RIGHT_CTRL_PRESSED && control_key::left_ctrl == LEFT_CTRL_PRESSED &&
              control_key::shift == SHIFT_PRESSED);

namespace {

// Far more than anyone types between two ticks; a flood waits in the
// console's own queue.
constexpr std::size_t most_keys_waiting = 4096;

constexpr int ctrl_c = 3;

struct keyboard_state {
    std::deque<typed_key> keys;
    key_event_reader reader;
    // While this is true, keyboard_full never reports full, and keys go to keep_key with the
    // most_keys_waiting limit. While it is false, keys go with no limit, but reading stops once
    // that many are waiting.
    bool reading_on = false;
};

keyboard_state keyboard;

}  // namespace

bool take_events(const INPUT_RECORD* events, DWORD count)
{
    std::vector<typed_key> typed;
    bool ctrl_c_typed = false;
    for (DWORD at = 0; at < count; ++at) {
        const INPUT_RECORD& event = events[at];
        if (event.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            held_console.size_event = true;
            continue;
        }
        if (event.EventType != KEY_EVENT)
            continue;
        const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
        typed.clear();
        // One event may give no key or several, as the reader decides from the state it keeps.
        // typed is reused and cleared for each event.
        read_key_event(keyboard.reader,
                       {key.bKeyDown != 0, key.wRepeatCount, key.wVirtualKeyCode,
                        static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState},
                       typed);
        // Ctrl+C is no key for the game, as on a terminal.
        for (const typed_key& one : typed) {
            if (one.kind == key_kind::plain && one.code == ctrl_c)
                ctrl_c_typed = true;
            else
                keep_key(keyboard.keys, one, keyboard.reading_on ? most_keys_waiting : unbounded);
        }
    }
    return ctrl_c_typed;
}

void take_console_input()
{
    windows_console& held = held_console;
    INPUT_RECORD events[128];
    // The count is checked first because ReadConsoleInputW blocks until a record arrives. A
    // failure of either call marks the input ended for good.
    while (!held.input_ended && !keyboard_full()) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(held.input, &waiting)) {
            held.input_ended = true;
            return;
        }
        if (waiting == 0)
            return;
        DWORD count = 0;
        if (!ReadConsoleInputW(held.input, events, static_cast<DWORD>(std::size(events)), &count)) {
            held.input_ended = true;
            return;
        }
        // CTRL_C_EVENT is 0, so the +1 makes the recorded ending nonzero.
        if (take_events(events, count))
            held.ending = CTRL_C_EVENT + 1;
    }
}

// Replaces the queue and the reader's state, and sets reading_on back to false.
void keyboard_reset() { keyboard = {}; }

bool keyboard_read()
{
    take_console_input();
    return !held_console.input_ended;
}

bool keyboard_full() { return !keyboard.reading_on && keyboard.keys.size() >= most_keys_waiting; }

void keyboard_read_on(bool reading_on) { keyboard.reading_on = reading_on; }

// Each event is a whole key: nothing is ever cut short, and the console
// gives no answers.
void keyboard_decode(device_clock::time_point) {}

void keyboard_answer_owed(device_clock::time_point, device_clock::duration) {}

device_clock::time_point keyboard_deadline() { return device_clock::time_point::max(); }

bool keyboard_has_key() { return !keyboard.keys.empty(); }

// keyboard_has_key must be true first, because front on an empty deque is undefined.
typed_key keyboard_take()
{
    const typed_key key = keyboard.keys.front();
    keyboard.keys.pop_front();
    return key;
}

// Removes every waiting key of that kind and code, wherever it stands. Returns true when at least
// one was removed.
bool keyboard_take_every(typed_key key)
{
    return std::erase_if(keyboard.keys, [key](const typed_key& waiting) {
               return waiting.kind == key.kind && waiting.code == key.code;
           }) > 0;
}

terminal_answers keyboard_take_answers() { return {}; }
