#include "console/console.h"

#include "console/device.h"
#include "console/encoding.h"
#include "console/key_decoder.h"
#include "console/picture.h"
#include "console/screen_diff.h"

#include <cstdlib>
#include <deque>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>

namespace {

using clock = std::chrono::steady_clock;

// How long the bytes after an Escape may take to arrive before it counts as
// the Escape key itself.
constexpr std::chrono::milliseconds escape_wait{50};

constexpr std::string_view clear_sequence = "\x1b[m\x1b[H\x1b[2J";
constexpr std::string_view hide_cursor_sequence = "\x1b[?25l";

bool opened = false;
terminal_style style{};
window_size window{SCREEN_COLUMNS, SCREEN_ROWS};

// During play only the cells that changed since the last flush are sent;
// the menus and the game-over screen are running text, sent as written.
bool playing = false;
screen drawn;  // what the game has drawn
screen shown;  // what the terminal shows, during play
bool cursor_hidden = false;

std::string output;  // bytes for the next flush
std::string text;    // running text not yet encoded, kept whole so UTF-8 names stay intact

std::string raw_input;  // keyboard bytes not decoded yet
std::deque<int> keys;   // decoded keys: a byte, or 0 and a scan code
std::optional<clock::time_point> incomplete_since;

// Running text goes into the picture one character a cell, as the terminal
// shows it.
void picture_text(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const text_cell next = next_text_cell(bytes.substr(i), style.utf8);
        screen_write(drawn, next.glyph);
        i += next.length;
    }
}

void encode_pending_text()
{
    picture_text(text);
    encode_text(text, style.utf8, output);
    text.clear();
}

void flush()
{
    if (playing)
        render_changes(shown, drawn, style, output);
    else
        encode_pending_text();
    if (output.empty())
        return;
    device_write(output);
    output.clear();
}

void show_byte(unsigned char byte)
{
    if (playing)
        screen_write(drawn, byte);
    else
        text.push_back(static_cast<char>(byte));
}

// A control byte in a name must not reach the terminal as a command.
void write_byte(unsigned char byte)
{
    const std::string_view caret = caret_form(byte);
    if (caret.empty() || byte == '\n' || byte == '\t') {
        show_byte(byte);
        return;
    }
    for (char shown_byte : caret)
        show_byte(static_cast<unsigned char>(shown_byte));
}

void append_cursor_move(int column, int row)
{
    output += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

bool window_too_small() { return window.columns < SCREEN_COLUMNS || window.rows < SCREEN_ROWS; }

// Paints the whole window again from the picture, after the terminal lost it.
void repaint()
{
    encode_pending_text();
    output += clear_sequence;
    if (cursor_hidden)
        output += hide_cursor_sequence;
    screen blank;
    shown = blank;
    render_changes(shown, drawn, style, output);
    if (!playing)
        append_cursor_move(drawn.column, drawn.row);
    flush();
}

void read_waiting_bytes()
{
    if (!device_read(raw_input))
        console_input_ended();
}

// With `final`, a sequence cut short is taken as it stands.
void decode_waiting_bytes(bool final = false)
{
    while (!raw_input.empty()) {
        const bool may_grow = !final && (!incomplete_since || device_now() - *incomplete_since < escape_wait);
        const decoded_key key = decode_key(raw_input, may_grow);
        if (key.kind == key_kind::incomplete) {
            if (!incomplete_since)
                incomplete_since = device_now();
            return;
        }
        incomplete_since.reset();
        raw_input.erase(0, static_cast<std::size_t>(key.consumed));
        if (key.kind == key_kind::extended)
            keys.push_back(0);
        if (key.kind != key_kind::skipped)
            keys.push_back(key.code);
    }
}

void wait_for_room(bool before_title);

void take_news(wake news)
{
    switch (news) {
    case wake::ended:
        console_input_ended();
    case wake::resized:
    case wake::resumed:
        window = device_size();
        if (window_too_small())
            wait_for_room(false);
        else if (playing || news == wake::resumed)
            repaint();
        return;
    case wake::timeout:
    case wake::input:
        return;
    }
}

// Holds everything until the window is large enough. Before the title q
// gives up; during play keys wait for the game.
void wait_for_room(bool before_title)
{
    while (window_too_small()) {
        output += clear_sequence;
        encode_text("Glyphstorm needs a window of at least " + std::to_string(SCREEN_COLUMNS) + 'x' +
                        std::to_string(SCREEN_ROWS) + "; this one is " + std::to_string(window.columns) +
                        'x' + std::to_string(window.rows) + ".\n" +
                        (before_title ? "Enlarge it to go on, or press q to quit." : "Enlarge it to go on."),
                    style.utf8, output);
        device_write(output);
        output.clear();

        const wake news = device_wait(std::chrono::milliseconds{-1}, true);
        if (news == wake::ended)
            console_input_ended();
        if (news == wake::input) {
            std::string typed;
            if (!device_read(typed))
                console_input_ended();
            if (!before_title)
                raw_input += typed;
            else if (typed.find_first_of("qQ") != std::string::npos) {
                console_close();
                std::exit(0);
            }
        }
        window = device_size();
    }
    if (playing || !before_title)
        repaint();
    else {
        output += clear_sequence;
        flush();
    }
}

bool key_waiting()
{
    if (keys.empty()) {
        read_waiting_bytes();
        decode_waiting_bytes();
    }
    return !keys.empty();
}

void wait_for_key()
{
    flush();
    while (!key_waiting()) {
        std::chrono::milliseconds timeout{-1};
        if (incomplete_since)
            timeout = std::max(
                std::chrono::milliseconds{0},
                std::chrono::ceil<std::chrono::milliseconds>(*incomplete_since + escape_wait - device_now()));
        take_news(device_wait(timeout, true));
    }
}

// The keys typed before a line began start it: a name or a number has no
// use for arrows or Escape. True when Enter was among them.
bool take_typed_ahead(std::string& line)
{
    read_waiting_bytes();
    decode_waiting_bytes(true);
    while (!keys.empty()) {
        const int key = keys.front();
        keys.pop_front();
        if (key == 0 && !keys.empty())
            keys.pop_front();
        else if (key == '\r' || key == '\n')
            return true;
        else if (key != 0 && key != 27)
            line.push_back(static_cast<char>(key));
    }
    return false;
}

// Line input picks up what was typed ahead in raw mode, then lets the
// terminal echo and edit the rest of the line.
std::string read_line()
{
    std::string line;
    if (take_typed_ahead(line)) {
        line += '\n';
        for (char byte : line)
            write_byte(static_cast<unsigned char>(byte));
        flush();
        return line;
    }

    // The terminal takes over before the prompt shows, so nothing typed in
    // answer to it goes unechoed.
    device_line_mode(true);
    for (char byte : line)
        write_byte(static_cast<unsigned char>(byte));
    flush();
    std::string typed;
    bool resized = false;
    for (;;) {
        const wake news = device_wait(std::chrono::milliseconds{-1}, true);
        if (news == wake::ended)
            break;
        if (news == wake::input) {
            if (!device_read(typed) || !typed.empty())
                break;
        }
        else if (news == wake::resumed)
            repaint();
        else if (news == wake::resized)
            resized = true;
    }
    device_line_mode(false);
    // The terminal echoed the line itself; the picture follows it.
    picture_text(typed);
    if (resized)
        take_news(wake::resized);
    if (typed.empty())
        return {};
    return line + typed;
}

class console_output : public std::streambuf {
protected:
    int_type overflow(int_type byte) override
    {
        if (!traits_type::eq_int_type(byte, traits_type::eof()))
            write_byte(static_cast<unsigned char>(byte));
        return traits_type::not_eof(byte);
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        for (std::streamsize n = 0; n < count; ++n)
            write_byte(static_cast<unsigned char>(bytes[n]));
        return count;
    }
};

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
        line = read_line();
        if (line.empty())
            return traits_type::eof();
        setg(line.data(), line.data(), line.data() + line.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string line;
};

console_output output_buffer;
console_input input_buffer;
std::streambuf* original_output = nullptr;
std::streambuf* original_input = nullptr;

}  // namespace

void console_open()
{
    if (opened)
        console_close();
    device_open();
    style = {device_utf8(), device_colour()};
    window = device_size();
    playing = false;
    cursor_hidden = false;
    screen_clear(drawn);
    drawn.colour = ink::plain;
    output.clear();
    text.clear();
    raw_input.clear();
    keys.clear();
    incomplete_since.reset();
    input_buffer.forget();
    original_output = std::cout.rdbuf(&output_buffer);
    original_input = std::cin.rdbuf(&input_buffer);
    std::cin.clear();
    opened = true;

    static bool close_at_exit = false;
    if (!close_at_exit) {
        std::atexit(console_close);
        close_at_exit = true;
    }
    if (window_too_small())
        wait_for_room(true);
}

void console_close()
{
    if (!opened)
        return;
    opened = false;
    flush();
    device_close();
    std::cout.rdbuf(original_output);
    std::cin.rdbuf(original_input);
}

const screen& console_picture()
{
    encode_pending_text();
    return drawn;
}

void console_clear()
{
    encode_pending_text();
    output += clear_sequence;
    screen_clear(drawn);
    drawn.colour = ink::plain;
    playing = !playing;
    if (playing) {
        screen_clear(shown);
        shown.colour = ink::plain;
    }
}

void console_goto(int column, int row)
{
    if (column < 1 || row < 1 || column > window.columns || row > window.rows)
        return;
    screen_goto(drawn, column, row);
    if (!playing) {
        encode_pending_text();
        append_cursor_move(column, row);
    }
}

void console_hide_cursor()
{
    cursor_hidden = true;
    encode_pending_text();
    output += hide_cursor_sequence;
}

void console_ink(ink colour) { drawn.colour = colour; }

bool console_key_ready() { return key_waiting(); }

int console_read_key()
{
    wait_for_key();
    const int key = keys.front();
    keys.pop_front();
    return key;
}

void console_wait_key() { wait_for_key(); }

void console_sleep(std::chrono::milliseconds pause)
{
    flush();
    const auto wake_at = device_now() + pause;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake_at - device_now());
        if (left <= std::chrono::milliseconds{0})
            return;
        const wake news = device_wait(left, false);
        if (news == wake::timeout)
            return;
        take_news(news);
    }
}

void console_input_ended()
{
    console_close();
    device_input_ended();
}
