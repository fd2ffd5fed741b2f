#pragma once

#include <chrono>
#include <string>
#include <string_view>

// The terminal behind the console: the real one, or an in-memory one that
// the tests link in its place.

struct window_size {
    int columns;
    int rows;
};

enum class wake {
    timeout,  // the wait ran out
    input,    // bytes are ready for device_read
    resized,  // the window changed size
    resumed,  // the program came back after a suspend
    ended,    // no input will ever come again
};

// Takes over the terminal: raw keys, hidden from the program's caller on
// every way out. Leaves the program with a message when there is no usable
// terminal.
void device_open();

// Puts the terminal back as device_open found it. Safe to call twice.
void device_close();

// Sends the bytes in one write.
void device_write(std::string_view bytes);

// Waits until something happens or `timeout` passes (negative: no limit).
// With `for_input` false only the timeout and terminal events end the wait.
wake device_wait(std::chrono::milliseconds timeout, bool for_input);

// Appends the input bytes that are ready, without waiting. False once input
// has ended.
bool device_read(std::string& into);

// Echoed line input (true) or raw unechoed keys (false).
void device_line_mode(bool lines);

window_size device_size();

// What the terminal can show.
bool device_colour();
bool device_utf8();

std::chrono::steady_clock::time_point device_now();

// The keyboard has gone: leave the program with the terminal restored.
[[noreturn]] void device_input_ended();
