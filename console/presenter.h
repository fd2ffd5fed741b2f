#pragma once

#include "console/device.h"
#include "console/picture.h"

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

// What a presenting did that the pacing counts.
struct presented {
    int requests = 0;  // requests for the terminal's answer that reached it
};

// Makes the screen show `wanted`: its cells, its cursor, and whether the
// cursor shows. Sends only what differs from what the screen shows, and
// marks `wanted`'s rows clean. With `ask`, a request for the terminal's
// answer follows the changes, if anything is sent. Whatever the screen does
// not take at once waits for presenter_room; meanwhile presenting again does
// nothing.
presented present(picture& wanted, bool ask);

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

// Asks the terminal at once for its status, whose answer comes after every
// other answer it owes. Does nothing on a screen that gives no answers.
presented presenter_ask_status();

// `text` as the bytes to leave on the player's own screen when the game
// ends, through the same filter as everything the game shows.
std::string presenter_farewell(std::string_view text);
