#include "memory_device.h"

#include "console/utf8.h"

#include <vterm.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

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

// What the terminal is sent and has not read yet, when it reads slowly.
struct slow_reader {
    long long bytes_per_second = 0;  // 0: everything is read as it comes
    std::string backlog;
    device_clock::time_point since{};  // when it began on the backlog
    long long read = 0;                // bytes of the backlog read since then
};

struct answer {
    device_clock::time_point ready_at;
    std::string bytes;
};

constexpr std::string_view attributes_request = "\x1b[c";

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
    slow_reader reader;
    bool answering = false;
    milliseconds answer_delay{0};
    std::deque<answer> answers;  // sent by the terminal, not read by the game yet
    int requests_read = 0;
    std::deque<device_clock::time_point> requests_sent;  // when each request not read yet was sent
    device_clock::time_point shown_as_of{};
};

memory_terminal terminal;

// The rows that scrolled off the top of the screen, oldest first.
std::vector<std::string> scrolled_off;

std::string row_text(const VTermScreenCell* cells, int columns);

int keep_scrolled_row(int columns, const VTermScreenCell* cells, void*)
{
    scrolled_off.push_back(row_text(cells, columns));
    return 1;
}

bool cursor_shown = true;

int keep_property(VTermProp property, VTermValue* value, void*)
{
    if (property == VTERM_PROP_CURSORVISIBLE)
        cursor_shown = value->boolean != 0;
    return 1;
}

VTermScreenCallbacks make_callbacks()
{
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = keep_scrolled_row;
    callbacks.settermprop = keep_property;
    return callbacks;
}

const VTermScreenCallbacks screen_callbacks = make_callbacks();

// The screen the terminal shows, fed with every byte it took.
struct emulated_screen {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    std::string cut_character;  // the first bytes of a character the next read completes

    void start(window_size size)
    {
        if (vt)
            vterm_free(vt);
        vt = vterm_new(size.rows, size.columns);
        cut_character.clear();
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_set_callbacks(screen, &screen_callbacks, nullptr);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        scrolled_off.clear();
        cursor_shown = true;
    }
    ~emulated_screen()
    {
        if (vt)
            vterm_free(vt);
    }
};

emulated_screen emulated;

// What the emulator answers while it reads.
std::string replies;

void take_reply(const char* bytes, std::size_t length, void*) { replies.append(bytes, length); }

// The terminal reads `bytes` at `when`; it answers what they ask. A request
// may come in two pieces, so requests are counted by their answers.
void terminal_reads(std::string_view bytes, device_clock::time_point when)
{
    replies.clear();
    // libvterm garbles a UTF-8 character cut between two writes when text
    // comes before it in the first, so the emulator gets whole characters.
    std::string whole = emulated.cut_character + std::string(bytes);
    std::size_t cut = whole.size();
    for (std::size_t back = 1; back <= 3 && back <= whole.size(); ++back) {
        const auto byte = static_cast<unsigned char>(whole[whole.size() - back]);
        if (byte < 0x80 || byte >= 0xc0) {
            const std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
            if (length > back)
                cut = whole.size() - back;
            break;
        }
    }
    emulated.cut_character = whole.substr(cut);
    vterm_input_write(emulated.vt, whole.data(), cut);
    for (std::size_t at = 0; (at = replies.find("\x1b[?", at)) != std::string::npos; ++at) {
        ++terminal.requests_read;
        if (!terminal.requests_sent.empty()) {
            terminal.shown_as_of = terminal.requests_sent.front();
            terminal.requests_sent.pop_front();
        }
    }
    if (terminal.answering && !replies.empty())
        terminal.answers.push_back({when + terminal.answer_delay, replies});
}

// When the terminal, reading at its pace, has read `count` more bytes of its backlog.
device_clock::time_point read_by(long long count)
{
    const slow_reader& reader = terminal.reader;
    const auto nanoseconds = (reader.read + count) * 1'000'000'000LL / reader.bytes_per_second;
    return reader.since + std::chrono::nanoseconds(nanoseconds);
}

// The slow terminal reads its backlog as far as it gets by `until`, a
// request and the bytes before it at a time, so each answer leaves when it would.
void read_backlog_until(device_clock::time_point until)
{
    slow_reader& reader = terminal.reader;
    while (!reader.backlog.empty()) {
        const std::size_t request = reader.backlog.find(attributes_request);
        const std::size_t piece =
            request == std::string::npos ? reader.backlog.size() : request + attributes_request.size();
        const device_clock::time_point done = read_by(static_cast<long long>(piece));
        if (done > until) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(until - reader.since);
            const long long reachable =
                elapsed.count() * reader.bytes_per_second / 1'000'000'000LL - reader.read;
            auto part =
                static_cast<std::size_t>(std::clamp<long long>(reachable, 0, static_cast<long long>(piece)));
            if (request != std::string::npos && part > request)
                part = request;  // a request is read whole, once its last byte is
            // The emulated screen takes a character whole: one cut in two
            // would show as two bad ones.
            while (part > 0 && (static_cast<unsigned char>(reader.backlog[part]) & 0xC0) == 0x80)
                --part;
            terminal_reads(std::string_view(reader.backlog).substr(0, part), until);
            reader.backlog.erase(0, part);
            reader.read += static_cast<long long>(part);
            return;
        }
        terminal_reads(std::string_view(reader.backlog).substr(0, piece), done);
        reader.backlog.erase(0, piece);
        reader.read += static_cast<long long>(piece);
    }
}

// When the slow terminal will next answer, if it has a request to read.
std::optional<device_clock::time_point> next_answer()
{
    if (!terminal.answers.empty())
        return terminal.answers.front().ready_at;
    const slow_reader& reader = terminal.reader;
    const std::size_t request = reader.backlog.find(attributes_request);
    if (!terminal.answering || request == std::string::npos)
        return std::nullopt;
    return read_by(static_cast<long long>(request + attributes_request.size())) + terminal.answer_delay;
}

void pass_time_to(device_clock::time_point when)
{
    if (when <= terminal.now)
        return;
    read_backlog_until(when);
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

std::string row_text(const VTermScreenCell* cells, int columns)
{
    std::string text;
    for (int column = 0; column < columns; ++column) {
        const VTermScreenCell& found = cells[column];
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

}  // namespace

void memory_device_reset(window_size size)
{
    // Value-initialised: g++ 12 at -O3 takes `= {}` here for a string left uninitialised.
    terminal = memory_terminal();
    terminal.size = size;
    emulated.start(size);
    vterm_output_set_callback(emulated.vt, take_reply, nullptr);
}

void memory_device_speak_utf8(bool utf8) { terminal.utf8 = utf8; }

void memory_device_read_slowly(long long bytes_per_second)
{
    if (terminal.reader.bytes_per_second > 0)
        read_backlog_until(device_clock::time_point::max());
    terminal.reader = {};
    terminal.reader.bytes_per_second = bytes_per_second;
}

void memory_device_answer_requests(bool answering) { terminal.answering = answering; }

void memory_device_answer_after(milliseconds delay) { terminal.answer_delay = delay; }

int memory_device_requests_read() { return terminal.requests_read; }

device_clock::time_point memory_device_shown_as_of() { return terminal.shown_as_of; }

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
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(terminal.size.columns));
    for (int column = 0; column < terminal.size.columns; ++column)
        vterm_screen_get_cell(emulated.screen, VTermPos{row - 1, column},
                              &cells[static_cast<std::size_t>(column)]);
    return row_text(cells.data(), terminal.size.columns);
}

memory_cursor memory_device_cursor()
{
    VTermPos position{};
    VTermState* state = vterm_obtain_state(emulated.vt);
    vterm_state_get_cursorpos(state, &position);
    return {position.col + 1, position.row + 1, cursor_shown};
}

std::string memory_device_transcript()
{
    std::vector<std::string> lines = scrolled_off;
    for (int row = 1; row <= terminal.size.rows; ++row)
        lines.push_back(memory_device_row(row));
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back();
    std::string text;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        if (line > 0)
            text += "\r\n";
        text += lines[line].substr(0, lines[line].find_last_not_of(' ') + 1);
    }
    return text;
}

milliseconds memory_device_slept() { return terminal.slept; }

int memory_device_suspends() { return terminal.suspends; }

void device_open() {}

void device_close(std::string_view farewell, device_clock::time_point) { device_write(farewell); }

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
    for (std::size_t at = 0;
         (at = bytes.substr(0, taken).find(attributes_request, at)) != std::string_view::npos; ++at)
        terminal.requests_sent.push_back(terminal.now);
    slow_reader& reader = terminal.reader;
    if (reader.bytes_per_second == 0) {
        terminal_reads(bytes.substr(0, taken), terminal.now);
        return taken;
    }
    if (reader.backlog.empty()) {
        reader.since = terminal.now;
        reader.read = 0;
    }
    reader.backlog += bytes.substr(0, taken);
    return taken;
}

// What is typed arrives in the pieces the game asks for, the rest staying
// ready for the next read.
bool device_read(std::string& into, std::size_t most)
{
    if (terminal.input_ended)
        return false;
    const std::size_t start = into.size();
    while (!terminal.answers.empty() && terminal.answers.front().ready_at <= terminal.now &&
           into.size() - start + terminal.answers.front().bytes.size() <= most) {
        into += terminal.answers.front().bytes;
        terminal.answers.pop_front();
    }
    arrival* next = front();
    if (next && next->kind == arrival::bytes && *next->ready_at <= terminal.now) {
        const std::size_t room = most - (into.size() - start);
        into.append(next->typed, 0, room);
        if (next->typed.size() <= room)
            terminal.script.pop_front();
        else
            next->typed.erase(0, room);
    }
    return true;
}

device_news device_wait(device_clock::time_point deadline, bool for_input, bool for_room)
{
    const arrival* next = front();
    if (next && next->kind == arrival::bytes && !for_input)
        next = nullptr;  // keys wait until someone reads them
    const bool room_comes = for_room && terminal.stalled;
    const std::optional<device_clock::time_point> answer_at = for_input ? next_answer() : std::nullopt;
    if (answer_at && *answer_at <= terminal.now)
        return {.input = true};
    if (!next && !room_comes && !answer_at && deadline == device_clock::time_point::max()) {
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
    if (answer_at && *answer_at < when) {
        pass_time_to(*answer_at);
        return {.input = true};
    }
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

void device_suspend(device_clock::time_point) {}

bool device_in_foreground() { return true; }

bool device_leaving() { return false; }

bool device_leads_its_job() { return true; }

window_size device_size() { return terminal.size; }

bool device_colour() { return true; }

bool device_utf8() { return terminal.utf8; }

device_clock::time_point device_now() { return terminal.now; }
