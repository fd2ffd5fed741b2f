#include "console/output.h"

#include "console/encoding.h"
#include "console/escapes.h"

#include <algorithm>

namespace {

struct output_state {
    terminal_style style{true, false};
    bool playing = false;
    bool cursor_hidden = false;
    bool holding = false;
    picture drawn;     // what the game has drawn
    picture shown;     // what the terminal shows once the queue is sent
    std::string text;  // running text not placed yet, kept whole so a UTF-8 character stays one
    std::string queue;
    std::size_t sent = 0;  // of the queue, taken by the terminal
    bool stalled = false;  // the terminal took less than it was offered
    std::string farewell;
};

output_state output;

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

void place_text()
{
    if (output.text.empty() || output.playing)
        return;
    if (output.style.colour && output.drawn.colour != output.shown.colour) {
        output.queue += ink_switch(output.shown.colour, output.drawn.colour);
        output.shown.colour = output.drawn.colour;
    }
    place_running_text(output.drawn, output.text, output.style.utf8, output.queue);
    output.text.clear();
    catch_up_shown();
}

void back_to_plain_ink()
{
    if (output.shown.colour != ink::plain)
        output.queue += ink_switch(output.shown.colour, ink::plain);
    output.shown.colour = ink::plain;
    output.drawn.colour = ink::plain;
}

// Running text goes on from the terminal's cursor, so it must stand where
// the picture's does; after the last column the cell is sent again, which
// leaves the terminal waiting to wrap as the picture is.
void move_terminal_cursor()
{
    const picture& drawn = output.drawn;
    picture& shown = output.shown;
    if (shown.column == drawn.column && shown.row == drawn.row && shown.wrap_pending == drawn.wrap_pending)
        return;
    append_position(output.queue, drawn.column, drawn.row);
    if (drawn.wrap_pending)
        output.queue += picture_at(drawn, drawn.column, drawn.row).text();
    shown.column = drawn.column;
    shown.row = drawn.row;
    shown.wrap_pending = drawn.wrap_pending;
}

bool unsent() { return output.sent < output.queue.size(); }

void send()
{
    if (output.stalled || !unsent())
        return;
    output.sent += device_write(std::string_view(output.queue).substr(output.sent));
    if (unsent()) {
        output.stalled = true;
        return;
    }
    output.queue.clear();
    output.sent = 0;
}

// A cut-off frame may have left a sequence half sent.
void start_over()
{
    output.queue.clear();
    output.sent = 0;
    output.stalled = false;
    output.queue += cancel_sequence;
    output.queue += clear_window;
}

void write_play_byte(unsigned char byte)
{
    picture& drawn = output.drawn;
    if (byte == '\n')
        picture_newline(drawn);
    else if (byte == '\t')
        picture_tab(drawn);
    else if (byte < 0x20 || byte == 0x7F)
        for (char shown_byte : visible_form(byte))
            picture_put(drawn, glyph_cell(static_cast<unsigned char>(shown_byte), output.style.utf8));
    else
        picture_put(drawn, glyph_cell(byte, output.style.utf8));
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

void output_write(std::string_view bytes)
{
    if (!output.playing) {
        output.text += bytes;
        return;
    }
    for (char byte : bytes)
        write_play_byte(static_cast<unsigned char>(byte));
}

void output_goto(int column, int row)
{
    if (column < 1 || row < 1 || column > SCREEN_COLUMNS || row > SCREEN_ROWS)
        return;
    if (!output.playing) {
        place_text();
        append_position(output.queue, column, row);
        picture_goto(output.shown, column, row);
    }
    picture_goto(output.drawn, column, row);
}

void output_clear()
{
    place_text();
    output.queue += clear_window;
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
    place_text();
    output.cursor_hidden = true;
    output.queue += hide_cursor;
}

void output_ink(ink colour) { output.drawn.colour = colour; }

void output_begin_play()
{
    place_text();
    output.playing = true;
}

void output_end_play()
{
    render_changes(output.shown, output.drawn, output.style, output.queue);
    back_to_plain_ink();
    output.playing = false;
    move_terminal_cursor();
}

void output_flush()
{
    if (!output.holding) {
        place_text();
        if (output.playing && !output.stalled)
            render_changes(output.shown, output.drawn, output.style, output.queue);
    }
    send();
}

void output_room()
{
    output.stalled = false;
    output_flush();
}

bool output_stalled() { return output.stalled; }

void output_repaint()
{
    place_text();
    output.holding = false;
    start_over();
    if (output.cursor_hidden)
        output.queue += hide_cursor;
    picture_clear(output.shown);
    output.shown.colour = ink::plain;
    picture_mark_all_dirty(output.drawn);
    render_changes(output.shown, output.drawn, output.style, output.queue);
    if (!output.playing) {
        back_to_plain_ink();
        move_terminal_cursor();
    }
    send();
}

void output_hold(window_size window, bool quit_offered)
{
    place_text();
    output.holding = true;
    start_over();
    std::string notice = "Glyphstorm needs a window of at least " + std::to_string(SCREEN_COLUMNS) + 'x' +
                         std::to_string(SCREEN_ROWS) + "; this one is " + std::to_string(window.columns) +
                         'x' + std::to_string(window.rows) + ".\n" +
                         (quit_offered ? "Enlarge it to go on, or press q to quit." : "Enlarge it to go on.");
    picture scratch;
    place_running_text(scratch, notice, output.style.utf8, output.queue);
    send();
}

bool output_holding() { return output.holding; }

long output_text_cursor()
{
    place_text();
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
    place_text();
    return output.drawn;
}
