#pragma once

#include "console/picture.h"

#include <string>

// Sends only what changed: the bytes that turn what the terminal shows into
// what the game has drawn, with the cheapest cursor moves.

struct terminal_style {
    bool utf8;
    bool colour;
};

// Where the terminal's cursor stands. After a glyph in the last column
// terminals disagree on it (waiting to wrap, or already on the next row),
// and after a wide character they may disagree on its width, so from there
// only an absolute move is trusted.
struct cursor {
    int column;
    int row;
    bool wrap_pending;
    bool lost = false;
};

// The fewest bytes that take the cursor to (column, row). Only moves that
// stop at the edges are used: a newline or a wrap could scroll the window.
std::string cheapest_move(const cursor& from, int column, int row);

// A blank looks the same in any colour.
bool needs_ink(const cell& sent, terminal_style style);
bool looks_same(const cell& a, const cell& b, terminal_style style);

// Appends to `out` the bytes that make the terminal, which shows `shown`
// (cells, cursor and current ink), show `wanted`, looking only at the rows
// of `wanted` marked dirty. Then `shown` is the new picture of the terminal
// and `wanted` is marked clean. Nothing is appended when nothing changed.
void render_changes(picture& shown, picture& wanted, terminal_style style, std::string& out);
