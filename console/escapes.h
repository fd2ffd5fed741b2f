#pragma once

#include "console/picture.h"

#include <string>
#include <string_view>

// Every command the game sends a terminal, in the VT100 and xterm forms
// that xterm, tmux, screen, rxvt and the Linux console all understand.

// Cancels a sequence that a cut-off frame left half sent, so what follows
// is read from its start.
constexpr std::string_view cancel_sequence = "\x18";

// The game's own screen, blank, cursor at the top left, with line feed/new
// line mode off so that a line feed goes straight down, as drawing relies on.
constexpr std::string_view enter_game_screen = "\x1b[?1049h\x1b[20l\x1b[H\x1b[2J";

// Attributes back to normal, the game's screen blank, the shell's screen
// back, cursor shown. The blank is for a terminal without a separate screen
// for the game (GNU screen with it off, mosh, the Linux console): the final
// lines then stand once, from the top, rather than below the game's own copy
// of them. The cursor comes last: leaving the game's screen restores the
// cursor saved on entering it, and some terminals count its visibility in
// that.
constexpr std::string_view leave_game_screen = "\x18\x1b[m\x1b[H\x1b[2J\x1b[?1049l\x1b[?25h";

// Plain attributes, cursor home, window blank.
constexpr std::string_view clear_window = "\x1b[m\x1b[H\x1b[2J";

constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";

// Asks for the terminal's attributes (Primary Device Attributes). Every
// VT100-like terminal answers once it has read all that came before, so
// how long the answer takes tells how far behind the terminal is.
constexpr std::string_view attributes_request = "\x1b[c";

// Asks where the cursor is (Cursor Position Report). Its answer is told
// apart from the others, and terminals answer in order, so once it has come
// every answer the terminal owed has come: the game may hand it back. Sent
// with the cursor on the bottom row, its answer begins ESC [ 25 ; (or 24),
// which no key sends (Ctrl+F3 is ESC [ 1 ; 5 R).
constexpr std::string_view position_request = "\x1b[6n";

// ESC [ count final, leaving out a count of 1, which is the default: the
// relative moves A B C D, the column G and the row d.
void append_csi(std::string& out, int count, char final_byte);

// ESC [ row ; column H, shortened where the defaults allow: ESC [ ; 5 H is
// row 1, column 5.
void append_short_position(std::string& out, int column, int row);

// ESC [ row ; column H in full, as running text places its lines.
void append_position(std::string& out, int column, int row);

// The shortest sequence that changes the ink `from` to `to`: inks are
// foreground colours without bold, and the status panel is bold in the
// default colour. Empty when they are the same.
std::string_view ink_switch(ink from, ink to);

// Whether a terminal of this TERM name shows colour. The names say it for
// every terminal family in use: xterm, screen, tmux, rxvt, linux and the
// rest take colour, "mono" ones and the DEC terminals (vt100, vt220) do not.
bool terminal_name_has_colour(std::string_view term);
