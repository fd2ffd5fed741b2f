#pragma once

#include <string_view>

// Turns the bytes a terminal sends for a key into the key codes of a PC
// keyboard. Pure: no input or output, so it can be fed bytes in tests.

enum class key_kind {
    incomplete,   // the bytes begin a longer sequence; wait a moment for more
    open_string,  // the bytes begin a string (see below) or an answer not ended yet; wait up to a second for
                  // its end
    plain,        // `code` is the key's byte
    extended,     // `code` is the PC scan code (Up 72, Left 75, ...)
    skipped,      // a sequence with no PC code, or a whole string, dropped
    answer,       // the terminal's answer to a request: `code` 'c' for its attributes, 'n' for its
                  // status, 'R' for the cursor's position off row 1
    long_string,  // a string too long to be typed keys: `consumed` bytes of it go, and its rest follows
};

struct decoded_key {
    key_kind kind;
    int consumed;  // bytes taken from the front of the input
    int code;
};

// Decodes the first key in `bytes` (not empty). With `more_may_follow`
// false, a sequence cut short is final: a lone Escape is the key 27 and any
// other unfinished sequence is skipped.
//
// Terminals answer requests, and pastes may carry strings: DCS (ESC P), OSC
// (ESC ]), APC (ESC _), PM (ESC ^) and SOS (ESC X), ended by ST (ESC \), by
// BEL after OSC, by CAN or SUB, or by an ESC that begins something else. None
// of their bytes is a key. Alt+Shift+P and the like send the same two bytes,
// so a string that never ends is, once no more may follow, the keys it was.
// One longer than any typing could make is `long_string`: its introducer is
// the `code`, and decode_string_rest takes what follows.
decoded_key decode_key(std::string_view bytes, bool more_may_follow);

// The rest of a long string begun with `introducer`: `skipped` for the bytes
// up to its end, the end included (none when it is an ESC that begins
// something else), or, when it goes on, `long_string` for all of `bytes` that
// is surely inside it (an ESC at the very end may begin its ST).
decoded_key decode_string_rest(std::string_view bytes, int introducer);
