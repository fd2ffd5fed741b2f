#include "counting_device.h"

#include <algorithm>

sent_totals counted;
bool counted_keeps_last = false;
bool counted_colour = false;
std::string counted_keys;
std::deque<window_size> counted_resizes;
window_size counted_size{80, 25};

namespace {

constexpr std::size_t read_size = 4096;

// The counted terminal answers every request for its attributes at once, as
// a terminal that keeps up does, so the game paces it as it paces one.
constexpr std::string_view attributes_request = "\x1b[c";
constexpr std::string_view attributes_answer = "\x1b[?1;2c";
std::string answers;

// A clock of the device's own, which a wait moves on to its deadline at once.
device_clock::time_point now{};

}  // namespace

void device_open() {}

void device_close(std::string_view, device_clock::time_point) {}

std::size_t device_write(std::string_view bytes)
{
    counted.bytes += bytes.size();
    ++counted.writes;
    if (counted_keeps_last)
        counted.last = bytes;
    for (std::size_t at = bytes.find(attributes_request); at != std::string_view::npos;
         at = bytes.find(attributes_request, at + 1))
        answers += attributes_answer;
    return bytes.size();
}

// Ticks run back to back: the benchmark times the work, not the pause. A
// resize still to come ends the wait first.
device_news device_wait(device_clock::time_point deadline, bool for_input, bool)
{
    if (!counted_resizes.empty()) {
        counted_size = counted_resizes.front();
        counted_resizes.pop_front();
        return {.resized = true};
    }
    if (for_input && (!counted_keys.empty() || !answers.empty()))
        return {.input = true};
    if (deadline != device_clock::time_point::max())
        now = std::max(now, deadline);
    return {};
}

bool device_read(std::string& into, std::size_t most)
{
    if (answers.size() <= most) {
        into += answers;
        most -= answers.size();
        answers.clear();
    }
    const std::size_t taken = std::min({read_size, most, counted_keys.size()});
    into.append(counted_keys, 0, taken);
    counted_keys.erase(0, taken);
    return true;
}

void device_suspend(device_clock::time_point) {}

bool device_in_foreground() { return true; }

bool device_leaving() { return false; }

bool device_leads_its_job() { return true; }

window_size device_size() { return counted_size; }

bool device_colour() { return counted_colour; }

bool device_utf8() { return true; }

device_clock::time_point device_now() { return now; }
