#include "console/output.h"

#include "console/encoding.h"
#include "console/escapes.h"
#include "console/pacing.h"

#include <algorithm>
#include <deque>

namespace {

// What the terminal shows, and so how what the game writes reaches it.
enum class mode {
    text,  // running text, sent as it is written: the terminal shows the picture as drawn
    play,  // the play screen, sent as the cells that changed, once before each wait
    hold,  // the window is too small: only the notice shows
};

struct output_state {
    terminal_style style{true, false};
    mode now = mode::text;
    mode held = mode::text;  // what the hold interrupted, and comes back after it
    bool cursor_hidden = false;
    picture drawn;           // what the game has drawn
    picture shown;           // what the terminal shows once the queue is sent
    std::string unfinished;  // the first bytes of a UTF-8 character of running text
    std::string queue;
    std::size_t sent = 0;  // of the queue, taken by the terminal
    struct request_end {
        std::size_t at;  // where a request in the queue ends
        request_kind kind;
    };
    std::deque<request_end> request_ends;
    bool stalled = false;  // the terminal took less than it was offered
    std::string farewell;
};

// The most a repaint of the window can take, about four bytes a cell. Text
// that piles up past two of them for a terminal that cannot keep up gives
// way to one repaint: the picture holds everything the text has shown.
constexpr std::size_t repaint_size = SCREEN_COLUMNS * SCREEN_ROWS * 4;
constexpr std::size_t queue_limit = 2 * repaint_size;

output_state output;

// How the game's drawing is shown, holding or not.
mode drawing() { return output.now == mode::hold ? output.held : output.now; }

void set_drawing(mode wanted)
{
    if (output.now == mode::hold)
        output.held = wanted;
    else
        output.now = wanted;
}

// Where the bytes for what the game draws go. While the notice stands they
// go nowhere: what is drawn changes only the pictures, and the repaint that
// ends the hold shows it.
std::string& terminal_bytes()
{
    static std::string dropped;
    if (output.now != mode::hold)
        return output.queue;
    dropped.clear();
    return dropped;
}

// In running text the terminal shows the picture as it is written, so
// what was sent is what it shows.
void catch_up_shown()
{
    picture& drawn = output.drawn;
    picture& shown = output.shown;
    for (std::size_t row = 0; row < drawn.dirty.size(); ++row) {
        if (!drawn.dirty[row])
            continue;
        const auto first = static_cast<std::ptrdiff_t>(row * SCREEN_COLUMNS);
        std::copy(drawn.cells.begin() + first, drawn.cells.begin() + first + SCREEN_COLUMNS,
                  shown.cells.begin() + first);
        drawn.dirty[row] = false;
    }
    drawn.any_dirty = false;
    shown.column = drawn.column;
    shown.row = drawn.row;
    shown.wrap_pending = drawn.wrap_pending;
    shown.scrolls = drawn.scrolls;
}

void place_text(std::string_view text)
{
    if (text.empty())
        return;
    std::string& out = terminal_bytes();
    if (output.style.colour && output.drawn.colour != output.shown.colour) {
        out += ink_switch(output.shown.colour, output.drawn.colour);
        output.shown.colour = output.drawn.colour;
    }
    place_running_text(output.drawn, text, output.style.utf8, out);
    catch_up_shown();
}

// Running text is placed as it comes. Only the first bytes of a UTF-8
// character wait for the rest, so that a character written in pieces stays
// one.
void write_text(std::string_view bytes)
{
    std::string joined;
    if (!output.unfinished.empty()) {
        joined = output.unfinished;
        joined += bytes;
        bytes = joined;
    }
    const std::size_t whole = bytes.size() - unfinished_length(bytes, output.style.utf8);
    place_text(bytes.substr(0, whole));
    output.unfinished = bytes.substr(whole);
}

// Anything but more running text ends a character cut short, which shows as
// the bytes it has: a move, a command, the end of the text, a look at where
// it ends.
void end_unfinished()
{
    place_text(output.unfinished);
    output.unfinished.clear();
}

void write_play_byte(unsigned char byte)
{
    picture& drawn = output.drawn;
    if (byte == '\n')
        picture_newline(drawn);
    else if (byte == '\t')
        picture_tab(drawn);
    else if (is_control(byte))
        for (char shown_byte : visible_form(byte))
            picture_put(drawn, glyph_cell(static_cast<unsigned char>(shown_byte), output.style.utf8));
    else
        picture_put(drawn, glyph_cell(byte, output.style.utf8));
}

void back_to_plain_ink(std::string& out)
{
    if (output.shown.colour != ink::plain)
        out += ink_switch(output.shown.colour, ink::plain);
    output.shown.colour = ink::plain;
    output.drawn.colour = ink::plain;
}

// Running text goes on from the terminal's cursor, so it must stand where
// the picture's does; after the last column the cell is sent again, which
// leaves the terminal waiting to wrap as the picture is.
void move_terminal_cursor(std::string& out)
{
    const picture& drawn = output.drawn;
    picture& shown = output.shown;
    if (shown.column == drawn.column && shown.row == drawn.row && shown.wrap_pending == drawn.wrap_pending)
        return;
    append_position(out, drawn.column, drawn.row);
    if (drawn.wrap_pending)
        out += picture_at(drawn, drawn.column, drawn.row).text();
    shown.column = drawn.column;
    shown.row = drawn.row;
    shown.wrap_pending = drawn.wrap_pending;
}

// The changes of the picture, then the terminal made ready for running text
// to go on from the picture's cursor in plain ink.
void render_for_text(std::string& out)
{
    render_changes(output.shown, output.drawn, output.style, out);
    back_to_plain_ink(out);
    move_terminal_cursor(out);
}

bool unsent() { return output.sent < output.queue.size(); }

// A cut-off frame may have left a sequence half sent.
void start_over()
{
    output.queue.clear();
    output.sent = 0;
    output.request_ends.clear();
    output.stalled = false;
    output.queue += cancel_sequence;
    output.queue += clear_window;
}

// What the game has drawn, painted whole on a blank window.
void paint_all()
{
    start_over();
    if (output.cursor_hidden)
        output.queue += hide_cursor;
    picture_clear(output.shown);
    output.shown.colour = ink::plain;
    picture_mark_all_dirty(output.drawn);
    if (output.now == mode::text)
        render_for_text(output.queue);
    else
        render_changes(output.shown, output.drawn, output.style, output.queue);
}

// The queue, as far as the terminal takes it now, with a request for its
// attributes at the end when one is due. A frame that goes while pacing
// holds frames back goes between two requests: the first finds the link
// empty and times its own round trip, the second the frame. A request
// counts as sent once the terminal has taken it.
void send(device_clock::time_point now)
{
    if (pacing_wants_request(now) && !device_leaving() && output.request_ends.empty()) {
        const bool holding = pacing_holding(now);
        if (holding && unsent()) {
            output.queue.insert(output.sent, attributes_request);
            output.request_ends.push_back({output.sent + attributes_request.size(), request_kind::alone});
        }
        output.queue += attributes_request;
        output.request_ends.push_back(
            {output.queue.size(), holding ? request_kind::after_held_frame : request_kind::after_frame});
    }
    output.sent += device_write(std::string_view(output.queue).substr(output.sent));
    while (!output.request_ends.empty() && output.request_ends.front().at <= output.sent) {
        pacing_request_sent(now, output.request_ends.front().kind);
        output.request_ends.pop_front();
    }
    if (unsent()) {
        output.stalled = true;
        return;
    }
    output.queue.clear();
    output.sent = 0;
}

// While frames are held back and an answer is given up on, the terminal is
// asked again with nothing else: a frame would only add to what the link
// has not delivered yet. What is still on its way lies ahead of it, so its
// answer times the lag, not the link.
void ask_alone(device_clock::time_point now)
{
    output.queue += attributes_request;
    output.request_ends.push_back({output.queue.size(), request_kind::again});
    send(now);
}

}  // namespace

void output_reset(terminal_style style)
{
    output = {};
    output.style = style;
    picture_clear(output.drawn);
    picture_clear(output.shown);
    output.drawn.any_dirty = false;
    output.drawn.dirty.fill(false);
}

bool output_utf8() { return output.style.utf8; }

void output_write(std::string_view bytes)
{
    if (drawing() == mode::text) {
        write_text(bytes);
        return;
    }
    for (char byte : bytes)
        write_play_byte(static_cast<unsigned char>(byte));
}

void output_goto(int column, int row)
{
    if (column < 1 || row < 1 || column > SCREEN_COLUMNS || row > SCREEN_ROWS)
        return;
    if (drawing() == mode::text) {
        end_unfinished();
        append_position(terminal_bytes(), column, row);
        picture_goto(output.shown, column, row);
    }
    picture_goto(output.drawn, column, row);
}

void output_clear()
{
    end_unfinished();
    terminal_bytes() += clear_window;
    picture_clear(output.drawn);
    picture_clear(output.shown);
    output.drawn.colour = ink::plain;
    output.shown.colour = ink::plain;
    // Both now show the blank window.
    output.drawn.dirty.fill(false);
    output.drawn.any_dirty = false;
}

void output_hide_cursor()
{
    end_unfinished();
    output.cursor_hidden = true;
    terminal_bytes() += hide_cursor;
}

void output_ink(ink colour) { output.drawn.colour = colour; }

void output_begin_play()
{
    end_unfinished();
    set_drawing(mode::play);
}

void output_end_play()
{
    render_for_text(terminal_bytes());
    set_drawing(mode::text);
}

// The one place output leaves for the terminal: the frame of play made here,
// or the running text written since the last flush, after any repaint or
// notice, as far as the terminal takes them now. While the terminal lags
// nothing new goes: frames change only the picture, and the next one to go
// carries every change since.
void output_flush()
{
    const device_clock::time_point now = device_now();
    if (output.now == mode::text && output.queue.size() - output.sent > queue_limit)
        paint_all();
    pacing_forget_lost(now);
    if (output.stalled)
        return;
    if (!pacing_may_send(now)) {
        if (pacing_wants_request(now) && !device_leaving() && !unsent())
            ask_alone(now);
        return;
    }
    if (output.now == mode::play)
        render_changes(output.shown, output.drawn, output.style, output.queue);
    if (unsent())
        send(now);
}

// The game is about to hand the terminal back: the last request goes now,
// held back by the pacing or not. It asks where the cursor is, on the
// bottom row, and its answer, unlike any key's, begins ESC [ 25 ;.
bool output_ask_position()
{
    append_position(output.queue, 1, SCREEN_ROWS);
    output.shown.column = 1;
    output.shown.row = SCREEN_ROWS;
    output.shown.wrap_pending = false;
    output.queue += position_request;
    if (!output.stalled)
        send(device_now());
    return !unsent();
}

device_clock::time_point output_deadline()
{
    const bool waiting = unsent() || (output.now == mode::play && output.drawn.any_dirty);
    return waiting && !output.stalled ? pacing_deadline() : device_clock::time_point::max();
}

bool output_playing() { return drawing() == mode::play; }

void output_room()
{
    output.stalled = false;
    output_flush();
}

bool output_stalled() { return output.stalled; }

void output_repaint()
{
    if (output.now == mode::hold)
        output.now = output.held;
    paint_all();
}

void output_hold(window_size window, bool quit_offered)
{
    if (output.now != mode::hold) {
        output.held = output.now;
        output.now = mode::hold;
    }
    start_over();
    std::string notice = "Glyphstorm needs a window of at least " + std::to_string(SCREEN_COLUMNS) + 'x' +
                         std::to_string(SCREEN_ROWS) + "; this one is " + std::to_string(window.columns) +
                         'x' + std::to_string(window.rows) + ".\n" +
                         (quit_offered ? "Enlarge it to go on, or press q to quit." : "Enlarge it to go on.");
    picture scratch;
    place_running_text(scratch, notice, output.style.utf8, output.queue);
}

bool output_holding() { return output.now == mode::hold; }

long output_text_cursor()
{
    end_unfinished();
    return picture_cursor_index(output.drawn);
}

void output_erase_back_to(long index)
{
    const long end = output_text_cursor();
    const long from = std::max(index, static_cast<long>(output.drawn.scrolls) * SCREEN_COLUMNS);
    if (from >= end)
        return;
    const spot start = picture_spot(output.drawn, from);
    output_goto(start.column, start.row);
    output_write(std::string(static_cast<std::size_t>(end - from), ' '));
    output_goto(start.column, start.row);
}

void output_set_farewell(std::string_view text) { output.farewell = text; }

std::string output_farewell()
{
    std::string bytes;
    picture scratch;
    place_running_text(scratch, output.farewell, output.style.utf8, bytes);
    return bytes;
}

const picture& console_picture()
{
    end_unfinished();
    return output.drawn;
}
