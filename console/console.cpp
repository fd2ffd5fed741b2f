#include "console/console.h"

#include "console/canvas.h"
#include "console/device.h"
#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/presenter.h"
#include "console/pump.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>

namespace {

class console_output : public std::streambuf {
protected:
    int_type overflow(int_type byte) override
    {
        if (!traits_type::eq_int_type(byte, traits_type::eof())) {
            const char as_char = traits_type::to_char_type(byte);
            canvas_write(std::string_view(&as_char, 1), pump_text_kind());
        }
        return traits_type::not_eof(byte);
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        canvas_write(std::string_view(bytes, static_cast<std::size_t>(count)), pump_text_kind());
        return count;
    }
};

// std::cin takes a line at a time from the console's line editor. The
// cursor shows where the typing goes while a line is typed, even where the
// game hides it (the names at the game-over screen), and is as it was once
// the line is taken.
class console_input : public std::streambuf {
public:
    void forget()
    {
        line.clear();
        setg(nullptr, nullptr, nullptr);
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        const bool cursor_was_shown = canvas_picture().cursor_shown;
        canvas_show_cursor(true);
        line_editor_start();
        pump(goal::line);
        line = line_editor_result();
        canvas_show_cursor(cursor_was_shown);
        if (line.empty())
            return traits_type::eof();
        setg(line.data(), line.data(), line.data() + line.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string line;
};

struct console_state {
    bool opened = false;
    std::streambuf* original_output = nullptr;
    std::streambuf* original_input = nullptr;
    // The scan code of the extended key whose 0 was handed out last.
    std::optional<int> waiting_scan_code;
    std::string farewell;
};

console_state console;
console_output output_buffer;
console_input input_buffer;

}  // namespace

void console_open()
{
    if (console.opened)
        console_close();
    device_open();
    console.waiting_scan_code.reset();
    console.farewell.clear();
    input_buffer.forget();
    console.original_output = std::cout.rdbuf(&output_buffer);
    console.original_input = std::cin.rdbuf(&input_buffer);
    std::cin.clear();
    console.opened = true;

    static bool close_at_exit = false;
    if (!close_at_exit)
        close_at_exit = std::atexit(console_close) == 0;
    pump_reset();
    pump(goal::window);
}

void console_close()
{
    if (!console.opened)
        return;
    console.opened = false;
    const device_clock::time_point by = pump_answers();
    device_close(presenter_farewell(console.farewell), by);
    std::cout.rdbuf(console.original_output);
    std::cin.rdbuf(console.original_input);
}

void console_begin_play() { pump_begin_play(); }

void console_end_play() { pump_end_play(); }

void console_clear() { pump_clear(); }

void console_goto(int column, int row) { canvas_goto(column, row); }

void console_hide_cursor() { canvas_show_cursor(false); }

void console_ink(ink colour) { canvas_ink(colour); }

// The end of input counts as a key, so that the read that follows ends the
// game wherever it waits.
bool console_key_ready()
{
    if (console.waiting_scan_code)
        return true;
    if (!keyboard_has_key())
        pump_keys();
    return keyboard_has_key() || pump_input_ended();
}

// The game's own interface hands out bytes, so only here does an extended
// key become two of them.
int console_read_key()
{
    if (const std::optional<int> code = std::exchange(console.waiting_scan_code, std::nullopt))
        return *code;
    pump(goal::key);
    const typed_key key = keyboard_take();
    if (key.kind != key_kind::extended)
        return key.code;
    console.waiting_scan_code = key.code;
    return 0;
}

void console_wait_key()
{
    if (!console.waiting_scan_code)
        pump(goal::key);
}

void console_sleep(std::chrono::milliseconds pause) { pump(goal::time, device_now() + pause); }

bool console_resumed() { return pump_take_resume(); }

void console_farewell(const std::string& text) { console.farewell = text; }

void console_input_ended() { leave_game(); }
