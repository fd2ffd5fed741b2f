#pragma once

#include "console/picture.h"

#include <cstddef>
#include <string>
#include <vector>

// Sends only what changed: the bytes that turn what the terminal shows into
// what the game has drawn, with the cheapest cursor moves, in an order that
// keeps the inks together.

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

// Changed cells side by side on one row, sent in one go: all blanks or all
// of one ink, ending at the first wide character, after which the cursor
// is lost.
struct changed_run {
    int row;
    int first;  // its first column
    int end;    // the column after it
    bool inked;
    ink colour;         // of its cells that show an ink
    std::size_t bytes;  // of its cells
    bool ends_wide;
};

// The runs of the rows of `wanted` marked dirty, row by row, left to right.
void find_changed_runs(const picture& shown, const picture& wanted, terminal_style style,
                       std::vector<changed_run>& runs);

// The fewest bytes that take the cursor to (column, row), `current` being
// the ink in force. The moves: CR; LF, which goes straight down because
// output processing and new-line mode are off and is never sent on the
// bottom row; BS; the relative moves CUU, CUD, CUF and CUB; the absolute
// column and row CHA and VPA; CUP with its defaults left out; and sending
// again the unchanged cells of `wanted` that lie on the way. No tab: its
// stops belong to the user.
std::size_t move_cost(const cursor& from, int column, int row, ink current, const picture& wanted,
                      terminal_style style);

// Appends the move that move_cost counts.
void append_cheapest_move(std::string& out, const cursor& from, int column, int row, ink current,
                          const picture& wanted, terminal_style style);

// What switching to a run's ink costs, and where sending it leaves the cursor.
std::size_t ink_cost(ink current, const changed_run& run);
cursor cursor_after(const changed_run& run);

// Before anything relies on a lost cursor it is put where it stands.
std::size_t settle_cost(const cursor& at);

// A blank looks the same in any colour.
bool needs_ink(const cell& sent, terminal_style style);
bool looks_same(const cell& a, const cell& b, terminal_style style);

// Appends to `out` the bytes that make the terminal, which shows `shown`
// (cells, cursor and current ink), show `wanted`, looking only at the rows
// of `wanted` marked dirty. Then `shown` is the new picture of the terminal
// and `wanted` is marked clean. Nothing is appended when nothing changed.
void render_changes(picture& shown, picture& wanted, terminal_style style, std::string& out);
