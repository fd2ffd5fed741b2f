#include "memory_device.h"

#include <vterm.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

using std::chrono::milliseconds;

struct arrival {
    enum { bytes, resize, suspend } kind;
    std::string typed;
    window_size size;
    milliseconds after;  // device time after the previous arrival was taken
    std::optional<device_clock::time_point> ready_at;
};

struct stall {
    std::size_t taken;
    device_clock::time_point until;
};

struct memory_terminal {
    std::deque<arrival> script;
    window_size size{80, 25};
    std::string sent;
    int writes = 0;
    int suspends = 0;
    device_clock::time_point now{};
    milliseconds slept{0};
    std::optional<stall> stalled;
    bool input_ended = false;
    bool utf8 = true;
};

memory_terminal terminal;

// The screen the terminal shows, fed with every byte it took.
struct emulated_screen {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;

    void start(window_size size)
    {
        if (vt)
            vterm_free(vt);
        vt = vterm_new(size.rows, size.columns);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~emulated_screen()
    {
        if (vt)
            vterm_free(vt);
    }
};

emulated_screen emulated;

void pass_time_to(device_clock::time_point when)
{
    if (when <= terminal.now)
        return;
    terminal.slept += std::chrono::duration_cast<milliseconds>(when - terminal.now);
    terminal.now = when;
}

arrival* front()
{
    if (terminal.script.empty())
        return nullptr;
    arrival& next = terminal.script.front();
    if (!next.ready_at)
        next.ready_at = terminal.now + next.after;
    return &next;
}

void append_utf8(std::uint32_t code, std::string& out)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
        return;
    }
    if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
    }
    else {
        if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
        }
        else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        }
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (code & 0x3F));
}

}  // namespace

void memory_device_reset(window_size size)
{
    terminal = {};
    terminal.size = size;
    emulated.start(size);
}

void memory_device_speak_utf8(bool utf8) { terminal.utf8 = utf8; }

void memory_device_type(std::string_view bytes, milliseconds after)
{
    if (!bytes.empty())
        terminal.script.push_back({arrival::bytes, std::string(bytes), {}, after, {}});
}

void memory_device_resize(window_size size, milliseconds after)
{
    terminal.script.push_back({arrival::resize, {}, size, after, {}});
}

void memory_device_suspend(milliseconds after)
{
    terminal.script.push_back({arrival::suspend, {}, {}, after, {}});
}

void memory_device_stall(std::size_t taken, milliseconds stalled)
{
    terminal.stalled = stall{taken, terminal.now + stalled};
}

const std::string& memory_device_output() { return terminal.sent; }

int memory_device_writes() { return terminal.writes; }

std::string memory_device_row(int row)
{
    std::string text;
    for (int column = 0; column < terminal.size.columns; ++column) {
        VTermScreenCell found{};
        vterm_screen_get_cell(emulated.screen, VTermPos{row - 1, column}, &found);
        if (found.chars[0] == std::numeric_limits<std::uint32_t>::max())
            continue;  // the right half of a wide character
        if (found.chars[0] == 0)
            text += ' ';
        for (std::uint32_t code : found.chars) {
            if (code == 0)
                break;
            append_utf8(code, text);
        }
    }
    return text;
}

milliseconds memory_device_slept() { return terminal.slept; }

int memory_device_suspends() { return terminal.suspends; }

void device_open() {}

void device_close(std::string_view farewell) { device_write(farewell); }

std::size_t device_write(std::string_view bytes)
{
    ++terminal.writes;
    std::size_t taken = bytes.size();
    if (terminal.stalled) {
        if (terminal.now >= terminal.stalled->until)
            terminal.stalled.reset();
        else
            taken = std::min(taken, terminal.stalled->taken);
    }
    if (terminal.stalled)
        terminal.stalled->taken -= taken;
    terminal.sent += bytes.substr(0, taken);
    vterm_input_write(emulated.vt, bytes.data(), taken);
    return taken;
}

bool device_read(std::string& into)
{
    if (terminal.input_ended)
        return false;
    arrival* next = front();
    if (next && next->kind == arrival::bytes && *next->ready_at <= terminal.now) {
        into += next->typed;
        terminal.script.pop_front();
    }
    return true;
}

device_news device_wait(device_clock::time_point deadline, bool for_input, bool for_room)
{
    const arrival* next = front();
    if (next && next->kind == arrival::bytes && !for_input)
        next = nullptr;  // keys wait until someone reads them
    const bool room_comes = for_room && terminal.stalled;
    if (!next && !room_comes && deadline == device_clock::time_point::max()) {
        if (!for_input)
            throw std::logic_error("the game waits for something the script never brings");
        terminal.input_ended = true;
        return {.input = true};
    }

    device_clock::time_point when = deadline;
    if (room_comes)
        when = std::min(when, terminal.stalled->until);
    // An arrival due at the deadline itself comes after it, as a key pressed
    // just as a wait runs out finds the wait over.
    const bool arrives = next && (when == device_clock::time_point::max() || *next->ready_at < when);
    if (arrives)
        when = *next->ready_at;
    pass_time_to(when);

    if (arrives) {
        const arrival taken = *next;
        if (taken.kind == arrival::bytes)
            return {.input = true};
        terminal.script.pop_front();
        if (taken.kind == arrival::resize) {
            terminal.size = taken.size;
            vterm_set_size(emulated.vt, taken.size.rows, taken.size.columns);
            return {.resized = true};
        }
        ++terminal.suspends;
        return {.suspend = true};
    }
    if (room_comes && terminal.now >= terminal.stalled->until) {
        terminal.stalled.reset();
        return {.room = true};
    }
    return {};
}

void device_suspend() {}

window_size device_size() { return terminal.size; }

bool device_colour() { return true; }

bool device_utf8() { return terminal.utf8; }

device_clock::time_point device_now() { return terminal.now; }
