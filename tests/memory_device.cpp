#include "memory_device.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace {

struct arrival {
    enum { bytes, resize, suspend } kind;
    std::string typed;
    window_size size;
    std::chrono::milliseconds after;  // device time after the previous arrival was taken
    std::optional<std::chrono::steady_clock::time_point> ready_at;
};

std::deque<arrival> script;
window_size current_size{80, 25};
std::string sent;
int writes = 0;
bool lines = false;
std::chrono::steady_clock::time_point now{};
std::chrono::milliseconds slept{0};

void pass_time(std::chrono::milliseconds time)
{
    now += time;
    slept += time;
}

// The next arrival, once its time has come.
arrival* arrived()
{
    if (script.empty())
        return nullptr;
    arrival& next = script.front();
    if (!next.ready_at)
        next.ready_at = now + next.after;
    return *next.ready_at <= now ? &next : nullptr;
}

std::chrono::milliseconds until_next()
{
    arrived();
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*script.front().ready_at - now);
    return std::max(wait, std::chrono::milliseconds{0});
}

}  // namespace

void memory_device_reset(window_size size)
{
    script.clear();
    current_size = size;
    sent.clear();
    writes = 0;
    lines = false;
    slept = std::chrono::milliseconds{0};
}

void memory_device_type(std::string_view bytes, std::chrono::milliseconds after)
{
    if (!bytes.empty())
        script.push_back({arrival::bytes, std::string(bytes), {}, after, {}});
}

void memory_device_resize(window_size size, std::chrono::milliseconds after)
{
    script.push_back({arrival::resize, {}, size, after, {}});
}

void memory_device_suspend(std::chrono::milliseconds after)
{
    script.push_back({arrival::suspend, {}, {}, after, {}});
}

const std::string& memory_device_output() { return sent; }

int memory_device_writes() { return writes; }

std::chrono::milliseconds memory_device_slept() { return slept; }

bool memory_device_line_mode() { return lines; }

void device_open() {}

void device_close() {}

void device_write(std::string_view bytes)
{
    sent += bytes;
    ++writes;
}

wake device_wait(std::chrono::milliseconds timeout, bool for_input)
{
    const bool forever = timeout < std::chrono::milliseconds{0};
    if (script.empty()) {
        if (!forever) {
            pass_time(timeout);
            return wake::timeout;
        }
        if (for_input)
            return wake::ended;
        throw input_ended{};
    }
    const std::chrono::milliseconds wait = until_next();
    if (!forever && wait > timeout) {
        pass_time(timeout);
        return wake::timeout;
    }
    const arrival next = script.front();
    if (next.kind == arrival::bytes && !for_input) {
        if (forever)
            throw input_ended{};
        pass_time(timeout);
        return wake::timeout;
    }
    pass_time(wait);
    if (next.kind == arrival::bytes)
        return wake::input;
    script.pop_front();
    if (next.kind == arrival::resize) {
        current_size = next.size;
        return wake::resized;
    }
    return wake::resumed;
}

bool device_read(std::string& into)
{
    arrival* next = arrived();
    if (next == nullptr || next->kind != arrival::bytes)
        return true;
    // Echoed line input hands over one line at a time, as a terminal does.
    std::size_t take = next->typed.size();
    if (lines) {
        const std::size_t end = next->typed.find('\n');
        if (end != std::string::npos)
            take = end + 1;
    }
    into += next->typed.substr(0, take);
    next->typed.erase(0, take);
    if (next->typed.empty())
        script.pop_front();
    return true;
}

void device_line_mode(bool on) { lines = on; }

window_size device_size() { return current_size; }

bool device_colour() { return true; }

bool device_utf8() { return true; }

std::chrono::steady_clock::time_point device_now() { return now; }

void device_input_ended() { throw input_ended{}; }
