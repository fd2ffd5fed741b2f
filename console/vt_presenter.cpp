#include "console/presenter.h"

#include "console/encoding.h"
#include "console/escapes.h"
#include "console/screen_diff.h"
#include "console/window_rows.h"

#include <algorithm>
#include <deque>

// The presenter of a VT-like terminal: the picture's changes become the
// bytes that bring the terminal there, handed to the device. Bytes the
// terminal has not taken yet wait in a queue; meanwhile presenting does
// nothing, and once the queue is empty the next present carries every
// change since.

namespace {

struct presenter_state {
    terminal_style style{true, false};
    window_size window{SCREEN_COLUMNS, SCREEN_ROWS};
    picture shown;  // what the terminal shows once the queue is sent
    bool repaint = false;
    std::string queue;
    std::size_t sent = 0;  // of the queue, taken by the terminal
    struct request_end {
        std::size_t at;  // where a request in the queue ends
        request_kind kind;
    };
    std::deque<request_end> request_ends;
    bool stalled = false;  // the terminal took less than it was offered
    // The picture's row on the terminal's top row, and what a window that
    // starts lower shows (window_rows.h); `view` holds the rows of the last
    // picture presented through it.
    int first_row = 1;
    bool view_current = false;
    picture view;
};

presenter_state presenter;

bool unsent() { return presenter.sent < presenter.queue.size(); }

// A cut-off frame may have left a sequence half sent: what follows a
// cancel is read from its start.
void drop_queue()
{
    presenter.queue.clear();
    presenter.sent = 0;
    presenter.request_ends.clear();
    presenter.stalled = false;
    presenter.queue += cancel_sequence;
}

void blank_shown(std::string& out)
{
    out += clear_window;
    picture_clear(presenter.shown);
    presenter.shown.blanked = false;
    presenter.shown.colour = ink::plain;
}

// The cursor after a scroll stands on the window's last row, which is the
// picture's only in a window of 25 rows; elsewhere only an absolute move
// finds it again, as after the last column.
void cursor_after_scroll()
{
    picture& shown = presenter.shown;
    shown.column = 1;
    shown.row = SCREEN_ROWS;
    shown.wrap_pending = presenter.window.rows != SCREEN_ROWS;
}

// Running text that has scrolled the picture scrolls the terminal too, a
// line feed on its last row a line, so that only what the scroll did not
// bring along is sent after it. The rows below the picture are blank, so
// in a taller window they come up blank as the picture's new rows do.
void scroll_like(const picture& wanted, std::string& out)
{
    picture& shown = presenter.shown;
    const unsigned lines = wanted.scrolls - shown.scrolls;
    shown.scrolls = wanted.scrolls;
    if (lines == 0)
        return;
    if (lines >= SCREEN_ROWS) {
        blank_shown(out);
        return;
    }
    append_short_position(out, 1, presenter.window.rows);
    out.append(lines, '\n');
    const auto moved = static_cast<std::ptrdiff_t>(lines * SCREEN_COLUMNS);
    std::copy(shown.cells.begin() + moved, shown.cells.end(), shown.cells.begin());
    std::fill(shown.cells.end() - moved, shown.cells.end(), cell{});
    cursor_after_scroll();
}

// The cells from the cursor to `column` on its row, when sending them again
// moves the cursor there for fewer bytes than `move`: only narrow cells
// that show right in the ink in force qualify. Empty when none do.
std::string cells_up_to(const picture& wanted, int column, std::size_t move)
{
    const picture& shown = presenter.shown;
    std::string cells;
    if (shown.wrap_pending || shown.row != wanted.row || shown.column >= column)
        return cells;
    for (int gap = shown.column; gap < column; ++gap) {
        const cell& sent = picture_at(wanted, gap, wanted.row);
        if (sent.width != 1 || (needs_ink(sent, presenter.style) && sent.colour != shown.colour))
            return {};
        cells += sent.text();
        if (cells.size() >= move)
            return {};
    }
    return cells;
}

// A shown cursor stands where the picture's is, after the last character
// written, as at a prompt; a hidden one may stand anywhere. Either way the
// few cells just before the picture's cursor go again when the terminal's
// cursor stops short of it on its row: the blanks that end a prompt are
// part of what it wrote.
void place_cursor(const picture& wanted, std::string& out)
{
    picture& shown = presenter.shown;
    if (!wanted.cursor_shown) {
        const std::string cells = cells_up_to(wanted, wanted.column, 4);
        out += cells;
        if (!cells.empty())
            shown.column = wanted.column;
        return;
    }
    if (shown.wrap_pending || shown.column != wanted.column || shown.row != wanted.row) {
        append_cheapest_move(out, {shown.column, shown.row, shown.wrap_pending}, wanted.column, wanted.row,
                             shown.colour, wanted, presenter.style);
        shown.column = wanted.column;
        shown.row = wanted.row;
        shown.wrap_pending = false;
    }
    if (!shown.cursor_shown)
        out += show_cursor;
    shown.cursor_shown = true;
}

// The queue, as far as the terminal takes it now. A request counts once
// the terminal has taken it.
presented send()
{
    presented done;
    if (!unsent())
        return done;
    presenter.sent += device_write(std::string_view(presenter.queue).substr(presenter.sent));
    while (!presenter.request_ends.empty() && presenter.request_ends.front().at <= presenter.sent) {
        if (static_cast<std::size_t>(done.requests) < done.kinds.size())
            done.kinds[static_cast<std::size_t>(done.requests++)] = presenter.request_ends.front().kind;
        presenter.request_ends.pop_front();
    }
    if (unsent()) {
        presenter.stalled = true;
        return done;
    }
    presenter.queue.clear();
    presenter.sent = 0;
    return done;
}

// The requests `ask` wants around what the queue holds unsent: one out at
// a time, so none while one is still queued. Around changes held back, the
// first goes ahead of them, where nothing but what is on its way lies
// before it.
void add_requests(asking ask)
{
    if (ask == asking::nothing || !presenter.request_ends.empty() || !unsent())
        return;
    if (ask == asking::around_changes) {
        presenter.queue.insert(presenter.sent, attributes_request);
        presenter.request_ends.push_back({presenter.sent + attributes_request.size(), request_kind::alone});
    }
    presenter.queue += attributes_request;
    presenter.request_ends.push_back({presenter.queue.size(), ask == asking::around_changes
                                                                  ? request_kind::after_held_frame
                                                                  : request_kind::after_frame});
}

// What the terminal is to show of `drawn`: all of it, or in a window of 24
// rows the rows it has room for. Those rows going one down the picture
// is one scroll more; going back up, which comes with a clear, paints all.
picture& in_window(picture& drawn)
{
    const int first = first_row_shown(drawn, presenter.window);
    if (first < presenter.first_row)
        presenter.repaint = true;
    const bool whole = first != presenter.first_row || !presenter.view_current;
    presenter.first_row = first;
    presenter.view_current = first != 1;
    if (first == 1)
        return drawn;
    picture_from_row(drawn, first, whole, presenter.view);
    return presenter.view;
}

}  // namespace

void presenter_reset(window_size window)
{
    presenter = {};
    presenter.style = {device_utf8(), device_colour()};
    presenter.window = window;
    picture_clear(presenter.shown);
    presenter.shown.blanked = false;
}

presented present(picture& drawn, asking ask)
{
    if (presenter.stalled)
        return {};
    picture& wanted = in_window(drawn);
    std::string& out = presenter.queue;
    picture& shown = presenter.shown;
    if (presenter.repaint) {
        presenter.repaint = false;
        blank_shown(out);
        // Whatever the terminal did with the cursor meanwhile, it is told again.
        shown.cursor_shown = !wanted.cursor_shown;
        shown.scrolls = wanted.scrolls;
        picture_mark_all_dirty(wanted);
    }
    else if (wanted.blanked) {
        blank_shown(out);
        shown.scrolls = wanted.scrolls;
    }
    else {
        scroll_like(wanted, out);
    }
    wanted.blanked = false;
    if (!wanted.cursor_shown && shown.cursor_shown)
        out += hide_cursor;
    shown.cursor_shown = shown.cursor_shown && wanted.cursor_shown;
    render_changes(shown, wanted, presenter.style, out);
    picture_mark_clean(drawn);
    drawn.blanked = false;
    place_cursor(wanted, out);
    add_requests(ask);
    return send();
}

bool presenter_stalled() { return presenter.stalled; }

presented presenter_room()
{
    presenter.stalled = false;
    return send();
}

void presenter_repaint(window_size window)
{
    presenter.window = window;
    presenter.repaint = true;
    drop_queue();
}

void presenter_notice(std::string_view text)
{
    drop_queue();
    presenter.queue += clear_window;
    presenter.queue += running_text_bytes(text, presenter.style.utf8);
    presenter.repaint = true;
    send();
}

presented presenter_ask_again()
{
    if (presenter.stalled || !presenter.request_ends.empty())
        return {};
    presenter.queue += attributes_request;
    presenter.request_ends.push_back({presenter.queue.size(), request_kind::again});
    return send();
}

bool presenter_ask_position()
{
    append_position(presenter.queue, 1, SCREEN_ROWS);
    // A window of fewer rows puts the cursor on its own bottom row.
    picture& shown = presenter.shown;
    shown.column = 1;
    shown.row = std::clamp(presenter.window.rows, 1, SCREEN_ROWS);
    shown.wrap_pending = false;
    presenter.queue += position_request;
    if (!presenter.stalled)
        send();
    return !unsent();
}

std::string presenter_farewell(std::string_view text)
{
    return running_text_bytes(text, presenter.style.utf8);
}
