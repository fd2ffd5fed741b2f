#include "counting_device.h"

#include <algorithm>
#include <cstdlib>

sent_totals counted;
bool counted_colour = false;
std::string counted_keys;
std::deque<window_size> counted_resizes;
window_size counted_size{80, 25};

namespace {

constexpr std::size_t read_size = 4096;

}  // namespace

void device_open() {}

void device_close() {}

void device_write(std::string_view bytes)
{
    counted.bytes += bytes.size();
    ++counted.writes;
}

// Ticks run back to back: the benchmark times the work, not the pause. A
// resize still to come ends the wait first.
wake device_wait(std::chrono::milliseconds, bool for_input)
{
    if (!counted_resizes.empty()) {
        counted_size = counted_resizes.front();
        counted_resizes.pop_front();
        return wake::resized;
    }
    if (for_input && !counted_keys.empty())
        return wake::input;
    return wake::timeout;
}

bool device_read(std::string& into)
{
    const std::size_t taken = std::min(read_size, counted_keys.size());
    into.append(counted_keys, 0, taken);
    counted_keys.erase(0, taken);
    return true;
}

void device_line_mode(bool) {}

window_size device_size() { return counted_size; }

bool device_colour() { return counted_colour; }

bool device_utf8() { return true; }

std::chrono::steady_clock::time_point device_now() { return std::chrono::steady_clock::now(); }

void device_input_ended() { std::abort(); }
