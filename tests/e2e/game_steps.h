#pragma once

#include "e2e/terminal_driver.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Steps the end-to-end tests take in the real game, and what they read off
// its screen.

// The field ends at this column; play shows a "|" there on every row.
inline constexpr int separator_column = 60;

// The enemies as a UTF-8 terminal shows them.
inline constexpr std::array<std::string_view, 8> enemy_glyphs = {"Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩"};

// `length` cells from (column, row), joined.
std::string text_at(const terminal_session& s, int column, int row, int length);

// The play screen's separator stands on all 25 rows.
bool separator_on_every_row(const terminal_session& s);

// The leftmost column of `ship` on the bottom row, or 0 when it is not there.
int ship_column(const terminal_session& s, std::string_view ship = "/=\\");

// How many enemies the field shows, and the lowest row one stands on (0
// when there is none).
int enemies_on_field(const terminal_session& s);
int lowest_enemy_row(const terminal_session& s);

// Separator, ship and status labels: what a tick alone would not bring back.
bool play_screen_whole(const terminal_session& s);

// "Paused" in the status panel.
bool shows_pause_mark(const terminal_session& s);

// Reads output for `time`, whatever it shows: a fixed while, not stretched
// as the waits are.
void watch(terminal_session& s, std::chrono::milliseconds time);

// Whether the program sleeps through `time` in one wait, never waking: asleep
// when it begins and when it ends, and never off the processor between, so
// never on it. Empty where the system has no /proc to tell.
std::optional<bool> sleeps_through(terminal_session& s, std::chrono::milliseconds time);

// From the title to the difficulty menu, `players` typed at the first question.
void choose_players(terminal_session& s, std::string_view players);

// Play has begun once the separator is drawn.
void wait_for_play(terminal_session& s);

// One line typed once `prompt` shows, and Enter once the line shows after it.
void type_line(terminal_session& s, std::string_view prompt, std::string_view line);

// Play that has come back from a stop or a small window waits paused: the
// mark shows, nothing moves, and Right both resumes play and steers.
void expect_back_paused(terminal_session& s);

// The terminal's modes as they were before the game.
void expect_modes_restored(const terminal_session& s);
// And the shell's screen with the cursor shown.
void expect_terminal_restored(const terminal_session& s);

// The game refuses to start, its standard error captured: an exit status
// other than 0, `message` in one line, nothing drawn, the terminal as it was.
void expect_refused(terminal_session& s, std::string_view message);

// What something else writes over the game's screen: it blanks the screen
// and leaves a line in its middle, the cursor after it.
inline constexpr std::string_view wiped_message = "Message from elsewhere";
inline constexpr std::string_view wiped_screen = "\x1b[2J\x1b[12;10HMessage from elsewhere";

// That, as a message to the terminal would, and then the player types
// Ctrl+L.
void wipe_then_ctrl_l(terminal_session& s);

// Ctrl+Z, then fg: the shell has the terminal back meanwhile, with its own
// screen.
void stop_with_ctrl_z_and_continue(terminal_session& s);
