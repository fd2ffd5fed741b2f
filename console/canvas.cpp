/*
 * Keeps one picture of the window that every write, move, ink change and erase updates; the
 * presenter sends it later as changes. Running text is placed by place_running_text, and a
 * trailing incomplete UTF-8 character is held back until more running text comes. Every other call
 * that writes or moves ends that fragment first, placing the held bytes as they are.
 */
#include "console/canvas.h"

#include "console/encoding.h"

#include <algorithm>
#include <string>

namespace {

struct canvas_state {
    bool utf8 = true;
    picture drawn;
    std::string unfinished;  // the first bytes of a UTF-8 character of running text
};

canvas_state canvas;

void write_play_byte(unsigned char byte)
{
    picture& drawn = canvas.drawn;
    if (byte == '\n')
        picture_newline(drawn);
    else if (byte == '\t')
        picture_tab(drawn);
    else if (is_control(byte))
        for (char shown_byte : visible_form(byte))
            picture_put(drawn, glyph_cell(static_cast<unsigned char>(shown_byte), canvas.utf8));
    else
        picture_put(drawn, glyph_cell(byte, canvas.utf8));
}

// Only the first bytes of a UTF-8 character wait for the rest.
void write_running_text(std::string_view bytes)
{
    // `bytes` views this string after the join, so it must live until the placing below is done.
    std::string joined;
    if (!canvas.unfinished.empty()) {
        joined = canvas.unfinished;
        joined += bytes;
        bytes = joined;
    }
    // Bytes past `whole` begin a character not yet complete; they wait in `unfinished` for the
    // next running write.
    const std::size_t whole = bytes.size() - unfinished_length(bytes, canvas.utf8);
    place_running_text(canvas.drawn, bytes.substr(0, whole), canvas.utf8);
    canvas.unfinished = bytes.substr(whole);
}

}  // namespace

void canvas_reset(bool utf8)
{
    canvas = {};
    canvas.utf8 = utf8;
    picture_clear(canvas.drawn);
    // The screen starts blank too: nothing to show yet.
    canvas.drawn.blanked = false;
    picture_mark_clean(canvas.drawn);
}

bool canvas_utf8() { return canvas.utf8; }

void canvas_write(std::string_view bytes, text_kind kind)
{
    if (kind == text_kind::running) {
        write_running_text(bytes);
        return;
    }
    // Play bytes would otherwise complete a held running-text fragment, so it is placed first as
    // the bytes it has.
    canvas_end_fragment();
    for (char byte : bytes)
        write_play_byte(static_cast<unsigned char>(byte));
}

void canvas_end_fragment()
{
    if (canvas.unfinished.empty())
        return;
    place_running_text(canvas.drawn, canvas.unfinished, canvas.utf8);
    canvas.unfinished.clear();
}

void canvas_goto(int column, int row)
{
    canvas_end_fragment();
    picture_goto(canvas.drawn, column, row);
}

void canvas_clear()
{
    canvas_end_fragment();
    picture_clear(canvas.drawn);
    canvas.drawn.colour = ink::plain;
}

void canvas_ink(ink colour) { canvas.drawn.colour = colour; }

void canvas_show_cursor(bool shown)
{
    canvas_end_fragment();
    canvas.drawn.cursor_shown = shown;
}

long canvas_cursor_index() { return picture_cursor_index(canvas.drawn); }

void canvas_erase_back_to(long index)
{
    canvas_end_fragment();
    const long end = canvas_cursor_index();
    // Cells before scrolls * SCREEN_COLUMNS have scrolled off the window. With 2 scrolls, any
    // lower index is raised to 2 * SCREEN_COLUMNS.
    const long from = std::max(index, static_cast<long>(canvas.drawn.scrolls) * SCREEN_COLUMNS);
    if (from >= end)
        return;
    const spot start = picture_spot(canvas.drawn, from);
    picture_goto(canvas.drawn, start.column, start.row);
    // The spaces cover the end - from cells up to the old cursor, across row ends. The cursor then
    // goes back so the next echo lands there.
    place_running_text(canvas.drawn, std::string(static_cast<std::size_t>(end - from), ' '), canvas.utf8);
    picture_goto(canvas.drawn, start.column, start.row);
}

const picture& canvas_picture() { return canvas.drawn; }

picture& canvas_to_present() { return canvas.drawn; }
