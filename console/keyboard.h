#pragma once

#include "console/device.h"
#include "console/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>

// The keys typed, in order, each whole with its kind. What the terminal
// sends besides keys (its answers, and strings such as a pasted title) is
// taken in too, and never handed out as keys.

// A key as the keyboard hands it out: plain, with its byte, or extended,
// with its PC scan code.
struct typed_key {
    key_kind kind;
    int code;
};

void keyboard_reset();

// Takes in what the terminal has sent, unless enough keys wait already;
// false once the keyboard has gone.
bool keyboard_read();

// So many keys wait that no more are read until some are taken.
bool keyboard_full();

// While nothing takes keys (the small-window notice stands), the keyboard
// reads on all the same, and is never full: beyond its bound it drops
// keys, all but Ctrl+C, Ctrl+Z and Ctrl+L, so that the terminal's own
// buffer never fills in front of the keys that end, stop or repaint.
void keyboard_read_on(bool reading_on);

inline constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

// Ctrl+C, Ctrl+Z and Ctrl+L.
inline bool must_get_through(typed_key key)
{
    return key.kind == key_kind::plain && (key.code == 3 || key.code == 26 || key.code == 12);
}

// Puts `key` at the end of `keys`, unless `bound` keys wait already: then
// only a key that must get through is kept, and once.
inline void keep_key(std::deque<typed_key>& keys, typed_key key, std::size_t bound)
{
    const auto same = [key](const typed_key& kept) { return kept.kind == key.kind && kept.code == key.code; };
    if (keys.size() >= bound &&
        (!must_get_through(key) ||
         std::any_of(keys.begin() + static_cast<std::ptrdiff_t>(bound), keys.end(), same)))
        return;
    keys.push_back(key);
}

// A sequence cut short becomes keys once it has waited long enough, and a
// long string from the terminal ends once it has gone quiet.
void keyboard_decode(device_clock::time_point now);

// While the terminal owes an answer, until `due`: an Escape, or ESC [, left
// at the end of the input may begin it, and waits until then, rather than
// a moment, before it counts as keys; `longest` at most from when it came.
// It waits only for what goes on with an answer: any other byte after it
// makes it a key at once. `due` far in the past when none is owed.
void keyboard_answer_owed(device_clock::time_point due,
                          device_clock::duration longest = device_clock::duration::max());

// When the wait for the rest of a sequence or a string runs out; far off
// when none is waiting.
device_clock::time_point keyboard_deadline();

bool keyboard_has_key();

// The next key, taken off the front. There must be one.
typed_key keyboard_take();

// Takes every waiting key like `key` out, wherever it waits, the others
// keeping their order; true when there was one.
bool keyboard_take_every(typed_key key);

// The answers the terminal has sent since the last call, to requests for
// its attributes and for the cursor's position.
struct terminal_answers {
    int attributes = 0;
    int position = 0;
};
terminal_answers keyboard_take_answers();
