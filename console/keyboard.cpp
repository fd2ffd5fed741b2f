#include "console/keyboard.h"

#include <deque>
#include <optional>
#include <string>

namespace {

// How long the bytes after an Escape may take to arrive before it counts as
// the Escape key itself.
constexpr std::chrono::milliseconds escape_wait{50};

struct keyboard_state {
    std::string bytes;  // read and not decoded yet
    std::deque<typed_key> keys;
    std::optional<device_clock::time_point> incomplete_since;
};

keyboard_state keyboard;

}  // namespace

void keyboard_reset() { keyboard = {}; }

bool keyboard_read()
{
    const bool open = device_read(keyboard.bytes);
    keyboard_decode(device_now());
    return open;
}

void keyboard_decode(device_clock::time_point now)
{
    std::size_t used = 0;
    while (used < keyboard.bytes.size()) {
        const bool may_grow = !keyboard.incomplete_since || now - *keyboard.incomplete_since < escape_wait;
        const decoded_key key = decode_key(std::string_view(keyboard.bytes).substr(used), may_grow);
        if (key.kind == key_kind::incomplete) {
            if (!keyboard.incomplete_since)
                keyboard.incomplete_since = now;
            break;
        }
        keyboard.incomplete_since.reset();
        used += static_cast<std::size_t>(key.consumed);
        if (key.kind != key_kind::skipped)
            keyboard.keys.push_back({key.kind, key.code});
    }
    keyboard.bytes.erase(0, used);
}

device_clock::time_point keyboard_deadline()
{
    if (!keyboard.incomplete_since)
        return device_clock::time_point::max();
    return *keyboard.incomplete_since + escape_wait;
}

bool keyboard_has_key() { return !keyboard.keys.empty(); }

typed_key keyboard_take()
{
    const typed_key key = keyboard.keys.front();
    keyboard.keys.pop_front();
    return key;
}
