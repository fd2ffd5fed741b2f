#pragma once

#include <string_view>

// Turns the bytes a terminal sends for a key into the key codes of a PC
// keyboard. Pure: no input or output, so it can be fed bytes in tests.

enum class key_kind {
    incomplete,  // the bytes begin a longer sequence; wait for more
    plain,       // `code` is the key's byte
    extended,    // `code` is the PC scan code (Up 72, Left 75, ...)
    skipped,     // a sequence with no PC code, dropped whole
};

struct decoded_key {
    key_kind kind;
    int consumed;  // bytes taken from the front of the input
    int code;
};

// Decodes the first key in `bytes` (not empty). With `more_may_follow`
// false, a sequence cut short is final: a lone Escape is the key 27 and any
// other unfinished sequence is skipped.
decoded_key decode_key(std::string_view bytes, bool more_may_follow);
