#pragma once

#include "console/screen.h"

#include <cstddef>
#include <string>
#include <string_view>

// Sends only what changed: the bytes that turn what the terminal shows into
// what the game has drawn, with the cheapest cursor moves.

struct terminal_style {
    bool utf8;
    bool colour;
};

// Appends to `out` the bytes that make the terminal, which shows `shown`
// (cells, cursor and current colour), show `wanted`; then `shown` is the new
// picture of the terminal. Nothing is appended when nothing changed.
void render_changes(screen& shown, const screen& wanted, terminal_style style, std::string& out);

// The sequence that sets an ink whatever colour the terminal had before;
// empty without colour.
std::string_view ink_sequence(ink colour, terminal_style style);

// The yardstick for render_changes: each run of changed cells on a row
// reached by its own cheapest cursor move from where the previous run ended,
// plus the run's glyph bytes, plus the shortest colour switch wherever the
// ink changes. Re-sending unchanged cells over a short gap can beat it.
std::size_t lower_bound_bytes(const screen& shown, const screen& wanted, terminal_style style);
