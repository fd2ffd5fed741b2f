#pragma once

#include "console/device.h"

#include <chrono>
#include <string>
#include <string_view>

// The in-memory terminal the unit tests play on. Keys and terminal events
// are scripted in advance on a clock of its own: sleeping costs no time, and
// once the script is used up a wait for a key finds the end of input, which
// ends the game under test with console_exit. What the terminal takes is
// kept as bytes and shown on an emulated screen.

// A fresh terminal of the given size with nothing typed.
void memory_device_reset(window_size size = {80, 25});

// From now on the console is told that the terminal speaks UTF-8 or, as in
// a Latin-1 or C locale, a byte a character; it asks when it opens. A reset
// makes it UTF-8. The emulated screen reads UTF-8 whatever it is told.
void memory_device_speak_utf8(bool utf8);

// Bytes that arrive, in order, after what was scripted before: keys for
// console_read_key and lines for std::cin alike ("6", "10 450 8 3\n").
// `after` is the device time that passes after the previous arrival was
// taken, so keys can come in the middle of play ("q" after 2000 ms).
void memory_device_type(std::string_view bytes, std::chrono::milliseconds after = {});

// Terminal events, scripted after what was scripted before. A suspend is
// Ctrl+Z, with the game brought back at once.
void memory_device_resize(window_size size, std::chrono::milliseconds after = {});
void memory_device_suspend(std::chrono::milliseconds after = {});

// From now on the terminal takes only `taken` bytes more, until `stalled`
// has passed; then it takes everything again.
void memory_device_stall(std::size_t taken, std::chrono::milliseconds stalled);

// From now on the terminal reads what it is sent at `bytes_per_second`, as
// at the far end of a slow link, while the buffers on the way take
// everything at once; 0 reads it all at once again. Its screen shows only
// what it has read.
void memory_device_read_slowly(long long bytes_per_second);

// From now on the terminal answers each request for its attributes, as
// terminals do, once it has read the bytes before it.
void memory_device_answer_requests(bool answering);

// From now on each answer reaches the game `delay` after the terminal has
// read its request, as over a link with that round trip.
void memory_device_answer_after(std::chrono::milliseconds delay);

// How many requests for its attributes the terminal has read, and when the
// last of them was sent: all the game sent before it is on the screen.
int memory_device_requests_read();
device_clock::time_point memory_device_shown_as_of();

// Everything the terminal took, and in how many writes (each offer counts).
const std::string& memory_device_output();
int memory_device_writes();

// One row of the terminal's screen as it shows what it took, as UTF-8.
std::string memory_device_row(int row);

// Where the terminal's cursor stands, 1-based, and whether it shows.
struct memory_cursor {
    int column;
    int row;
    bool shown;
};
memory_cursor memory_device_cursor();

// Every row the terminal has shown since its reset, as running text reads
// it: the rows scrolled off the top, then the screen, each without the
// blanks that end it, joined by "\r\n", with the blank rows at the bottom
// left out.
std::string memory_device_transcript();

// Device time passed so far, and how often the game handed the terminal back.
std::chrono::milliseconds memory_device_slept();
int memory_device_suspends();
