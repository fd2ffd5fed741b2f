#pragma once

#include "console/screen.h"

#include <string>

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

// The colour-setting sequence for an ink; empty without colour.
std::string_view ink_sequence(ink colour, terminal_style style);
