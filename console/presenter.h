#pragma once

#include "console/device.h"
#include "console/pacing.h"
#include "console/picture.h"

#include <array>
#include <string>
#include <string_view>

// How the picture reaches the screen: the one way anything the game draws
// gets there. Each platform has its own presenter. A VT-like terminal is
// sent the bytes that turn what it shows into the picture
// (vt_presenter.cpp); a console of cells is written the cells that changed.
// Only the console's state holder (pump.cpp) calls these, once before each
// wait at most; it alone decides when a picture may go.

// A screen just taken over, blank, of `window`'s size, showing the cursor at
// the top left. Forgets all that is queued.
void presenter_reset(window_size window);

// What a present asks of the terminal besides the changes: a request for
// its answer, which times the link (pacing.h). One is out at a time.
enum class asking {
    nothing,
    after_changes,   // a request after them
    around_changes,  // frames are held back: one before them, on an empty link, and one after
};

// What a presenting did that the pacing counts: the requests for the
// terminal's answer that reached it, in order, each with where it stood.
// Two at most reach it at once, the pair around held-back changes.
struct presented {
    int requests = 0;
    std::array<request_kind, 2> kinds{};
};

// Makes the screen show `wanted`: its cells, its cursor, and whether the
// cursor shows. Sends only what differs from what the screen shows, and
// marks `wanted`'s rows clean. If anything is sent, it carries the requests
// `ask` asks for, unless one is still queued. Whatever the screen does not
// take at once waits for presenter_room; meanwhile presenting again does
// nothing.
presented present(picture& wanted, asking ask);

// The screen took less than it was given: the rest waits for room.
bool presenter_stalled();

// The screen takes output again: what waits goes, as far as it takes it.
presented presenter_room();

// The screen lost what it showed (a resize, a stop, a redraw asked for):
// the next present paints everything, on a blank screen of `window`'s size.
void presenter_repaint(window_size window);

// In place of the picture, until the next repaint: `text`, from the top
// left, wrapped as the screen wraps running text.
void presenter_notice(std::string_view text);

// Asks the terminal for its answer with nothing else, after an answer
// given up on; unless a request is still queued. Does nothing on a screen
// that gives no answers.
presented presenter_ask_again();

// The last request before the game hands the screen back: at once, held
// back by the pacing or not, where the cursor is, with the cursor moved to
// the bottom row, so that its report, unlike any key, begins ESC [ 25 ;
// (24 in a window of 24 rows).
// Its report comes after every other answer the terminal owes. True once
// the terminal has taken it; false on a screen that gives no answers.
bool presenter_ask_position();

// `text` as the bytes to leave on the player's own screen when the game
// ends, through the same filter as everything the game shows.
std::string presenter_farewell(std::string_view text);
