#include "counting_device.h"

#include "console/device.h"

#include <cstdlib>

sent_totals counted;
bool counted_colour = false;

void device_open() {}

void device_close() {}

void device_write(std::string_view bytes)
{
    counted.bytes += bytes.size();
    ++counted.writes;
}

// Ticks run back to back: the benchmark times the work, not the pause.
wake device_wait(std::chrono::milliseconds, bool) { return wake::timeout; }

bool device_read(std::string&) { return true; }

void device_line_mode(bool) {}

window_size device_size() { return {80, 25}; }

bool device_colour() { return counted_colour; }

bool device_utf8() { return true; }

std::chrono::steady_clock::time_point device_now() { return std::chrono::steady_clock::now(); }

void device_input_ended() { std::abort(); }
