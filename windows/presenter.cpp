#include "console/presenter.h"

#include "console/encoding.h"
#include "console/window_rows.h"
#include "windows/cells.h"
#include "windows/console_state.h"

#include <windows.h>

#include <string>

namespace {

// What the game's screen buffer shows, kept to compare each picture with.
struct cell_presenter {
    picture shown;
    bool repaint = true;  // the buffer's cells are not known: blank it and write them all
    ink_attributes inks{};
    window_size window{SCREEN_COLUMNS, SCREEN_ROWS};
    picture view;  // what a window that starts lower shows of the picture (window_rows.h)
};

cell_presenter presenter;

void blank_screen()
{
    console_api.blank(held_console.game_screen, held_console.plain_attributes);
    picture_clear(presenter.shown);
    presenter.shown.cursor_shown = true;
}

void place_cursor(const picture& wanted)
{
    picture& shown = presenter.shown;
    const HANDLE screen = held_console.game_screen;
    if (wanted.cursor_shown && (wanted.column != shown.column || wanted.row != shown.row)) {
        console_api.place_cursor(
            screen, COORD{static_cast<SHORT>(wanted.column - 1), static_cast<SHORT>(wanted.row - 1)});
        shown.column = wanted.column;
        shown.row = wanted.row;
    }
    if (wanted.cursor_shown != shown.cursor_shown) {
        console_api.show_cursor(screen, wanted.cursor_shown);
        shown.cursor_shown = wanted.cursor_shown;
    }
}

}  // namespace

void presenter_reset(window_size window)
{
    presenter = {};
    presenter.window = window;
    presenter.inks = attributes_of_inks(held_console.plain_attributes, held_console.colour);
    picture_clear(presenter.shown);
}

// A frame's changes go out as one rectangle of cells in one call.
presented present(picture& drawn, asking)
{
    const int first = first_row_shown(drawn, presenter.window);
    if (first != 1)
        picture_from_row(drawn, first, true, presenter.view);
    const picture& wanted = first == 1 ? drawn : presenter.view;
    if (presenter.repaint) {
        presenter.repaint = false;
        blank_screen();
        // Whatever the console did with the cursor meanwhile, it is told again.
        presenter.shown.column = 0;
        presenter.shown.cursor_shown = !wanted.cursor_shown;
    }
    if (!wanted.cursor_shown)
        place_cursor(wanted);
    cell_changes changes = changed_cells(presenter.shown, wanted, presenter.inks);
    if (changes.any) {
        const SHORT columns = static_cast<SHORT>(changes.area.Right - changes.area.Left + 1);
        const SHORT rows = static_cast<SHORT>(changes.area.Bottom - changes.area.Top + 1);
        console_api.write_cells(held_console.game_screen, changes.cells.data(), COORD{columns, rows},
                                &changes.area);
        presenter.shown.cells = wanted.cells;
    }
    place_cursor(wanted);
    picture_mark_clean(drawn);
    drawn.blanked = false;
    return {};
}

bool presenter_stalled() { return false; }

presented presenter_room() { return {}; }

void presenter_repaint(window_size window)
{
    presenter.window = window;
    presenter.repaint = true;
}

// Written as running text, which the console wraps at the window's edge
// whatever its width.
void presenter_notice(std::string_view text)
{
    blank_screen();
    const std::wstring wide = utf16(running_text_bytes(text, true));
    console_api.write_text(held_console.game_screen, wide.data(), static_cast<DWORD>(wide.size()));
    presenter.repaint = true;
}

// The console gives no answers, so nothing is asked of it.
presented presenter_ask_again() { return {}; }

bool presenter_ask_position() { return false; }

std::string presenter_farewell(std::string_view text) { return running_text_bytes(text, true); }
