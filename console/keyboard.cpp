#include "console/keyboard.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace {

// How long the bytes after an Escape may take to arrive before it counts as
// the Escape key itself.
constexpr std::chrono::milliseconds escape_wait{50};

// How long a string from the terminal may take to end before its first
// bytes count as the keys they look like (Alt+Shift+P sends the same), and
// how long a long one may go quiet before it counts as ended.
constexpr std::chrono::milliseconds string_wait{1000};

// Keys, and bytes not decoded yet, that may wait to be taken: a flood of
// them costs time, never memory.
constexpr std::size_t most_waiting = 4096;

struct keyboard_state {
    std::string bytes;  // read and not decoded yet
    std::deque<typed_key> keys;
    std::optional<device_clock::time_point> incomplete_since;
    std::chrono::milliseconds incomplete_wait = escape_wait;
    std::size_t incomplete_length = 0;  // of the sequence that waits
    bool may_begin_answer = false;      // what waits is ESC or ESC [, as an answer begins
    device_clock::time_point answer_due = device_clock::time_point::min();
    device_clock::duration longest_answer_wait = device_clock::duration::max();
    int long_string = 0;                      // the introducer of a long string whose rest is still to come
    device_clock::time_point string_heard{};  // when a byte of it last came
    terminal_answers answers;
    bool reading_on = false;
};

keyboard_state keyboard;

// The bytes of a long string go as they come, so a string of any length
// costs no memory.
std::size_t drop_string_rest(std::string_view bytes, device_clock::time_point now)
{
    const decoded_key rest = decode_string_rest(bytes, keyboard.long_string);
    if (rest.kind == key_kind::skipped)
        keyboard.long_string = 0;
    else if (rest.consumed > 0)
        keyboard.string_heard = now;
    return static_cast<std::size_t>(rest.consumed);
}

// When what waits at the end of the input counts as keys.
device_clock::time_point incomplete_until()
{
    const device_clock::time_point since = *keyboard.incomplete_since;
    const device_clock::time_point waited = since + keyboard.incomplete_wait;
    if (!keyboard.may_begin_answer)
        return waited;
    device_clock::time_point due = keyboard.answer_due;
    if (keyboard.longest_answer_wait != device_clock::duration::max())
        due = std::min(due, since + keyboard.longest_answer_wait);
    return std::max(waited, due);
}

// What an answer has after ESC, and after ESC [: its question mark, or the
// row of a position report.
bool goes_on_with_an_answer(std::string_view begun, char next)
{
    if (begun.size() == 1)
        return next == '[';
    return next == '?' || (next >= '0' && next <= '9');
}

// An ESC, or ESC [, that has waited past its own moment only because an
// answer is owed, followed by a byte that no answer has there: it was what
// that moment would have made it, and the byte is a key of its own, so an
// Escape and the key after it are never taken for a string, nor held back.
bool held_only_for_an_answer(std::string_view rest, device_clock::time_point now)
{
    return keyboard.incomplete_since && keyboard.may_begin_answer &&
           rest.size() > keyboard.incomplete_length &&
           now >= *keyboard.incomplete_since + keyboard.incomplete_wait &&
           !goes_on_with_an_answer(rest.substr(0, keyboard.incomplete_length),
                                   rest[keyboard.incomplete_length]);
}

}  // namespace

void keyboard_reset() { keyboard = {}; }

void keyboard_answer_owed(device_clock::time_point due, device_clock::duration longest)
{
    keyboard.answer_due = due;
    keyboard.longest_answer_wait = longest;
}

bool keyboard_read()
{
    const std::size_t waiting = keyboard.bytes.size() + keyboard.keys.size();
    bool open = true;
    if (waiting < most_waiting)
        open = device_read(keyboard.bytes, most_waiting - waiting);
    else if (keyboard.reading_on)
        open = device_read(keyboard.bytes, most_waiting);
    keyboard_decode(device_now());
    return open;
}

bool keyboard_full()
{
    return !keyboard.reading_on && keyboard.bytes.size() + keyboard.keys.size() >= most_waiting;
}

void keyboard_read_on(bool reading_on) { keyboard.reading_on = reading_on; }

void keyboard_decode(device_clock::time_point now)
{
    if (keyboard.long_string != 0 && now - keyboard.string_heard >= string_wait)
        keyboard.long_string = 0;
    std::size_t used = 0;
    while (used < keyboard.bytes.size()) {
        const std::string_view rest = std::string_view(keyboard.bytes).substr(used);
        if (keyboard.long_string != 0) {
            const std::size_t dropped = drop_string_rest(rest, now);
            used += dropped;
            if (keyboard.long_string != 0 && dropped < rest.size())
                break;  // an ESC that may begin the string's end
            continue;
        }
        const bool may_grow = !keyboard.incomplete_since || now < incomplete_until();
        const decoded_key key = held_only_for_an_answer(rest, now)
                                    ? decode_key(rest.substr(0, keyboard.incomplete_length), false)
                                    : decode_key(rest, may_grow);
        if (key.kind == key_kind::incomplete || key.kind == key_kind::open_string) {
            // Each byte that takes a sequence further gives the rest as long
            // again: a packet held back on the way splits it anywhere.
            if (!keyboard.incomplete_since || rest.size() > keyboard.incomplete_length)
                keyboard.incomplete_since = now;
            keyboard.incomplete_length = rest.size();
            keyboard.incomplete_wait = key.kind == key_kind::open_string ? string_wait : escape_wait;
            keyboard.may_begin_answer = rest == "\x1b" || rest == "\x1b[";
            break;
        }
        keyboard.incomplete_since.reset();
        used += static_cast<std::size_t>(key.consumed);
        switch (key.kind) {
        case key_kind::plain:
        case key_kind::extended:
            keep_key(keyboard.keys, {key.kind, key.code}, keyboard.reading_on ? most_waiting : unbounded);
            break;
        case key_kind::answer:
            if (key.code == 'c')
                ++keyboard.answers.attributes;
            else if (key.code == 'R')
                ++keyboard.answers.position;
            break;
        case key_kind::long_string:
            keyboard.long_string = key.code;
            keyboard.string_heard = now;
            break;
        default:
            break;
        }
    }
    keyboard.bytes.erase(0, used);
}

device_clock::time_point keyboard_deadline()
{
    device_clock::time_point deadline = device_clock::time_point::max();
    if (keyboard.incomplete_since)
        deadline = incomplete_until();
    if (keyboard.long_string != 0)
        deadline = std::min(deadline, keyboard.string_heard + string_wait);
    return deadline;
}

bool keyboard_has_key() { return !keyboard.keys.empty(); }

typed_key keyboard_take()
{
    const typed_key key = keyboard.keys.front();
    keyboard.keys.pop_front();
    return key;
}

bool keyboard_take_every(typed_key key)
{
    return std::erase_if(keyboard.keys, [key](const typed_key& waiting) {
               return waiting.kind == key.kind && waiting.code == key.code;
           }) > 0;
}

terminal_answers keyboard_take_answers() { return std::exchange(keyboard.answers, {}); }
