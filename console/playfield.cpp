#include "console/playfield.h"

#include "console/canvas.h"
#include "console/console.h"
#include "game/field.h"
#include "game/game.h"
#include "game/limits.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Values start in column 74; padding them to column 80 wipes the digits a
// longer value left behind.
constexpr std::size_t value_width = 7;

// A value too wide for its seven columns would spill into the field, so it
// is shown in millions, truncated toward zero, with a tenth where one fits.
std::string value_text(std::int32_t value)
{
    if (value >= -999'999 && value <= 9'999'999)
        return std::to_string(value);
    const std::int64_t size = value < 0 ? -std::int64_t{value} : std::int64_t{value};
    const std::string sign = value < 0 ? "-" : "";
    const std::string millions = sign + std::to_string(size / 1'000'000);
    const std::string tenths = millions + '.' + std::to_string(size / 100'000 % 10) + 'M';
    return tenths.size() <= value_width ? tenths : millions + 'M';
}

// The field's glyphs go straight to standard output's buffer: a tick
// writes a few bytes at a time, and has nothing to format.
void write(std::string_view text)
{
    std::cout.rdbuf()->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

void write(char glyph) { std::cout.rdbuf()->sputc(glyph); }

// Each usable shot slot of the players in the game, in slot order.
template <typename Act> void each_shot(Act act)
{
    for (int slot = 0; slot < usable_lasers(); ++slot) {
        act(lasers1[slot]);
        if (settings.two_players)
            act(lasers2[slot]);
    }
}

// Writes `glyph` where an active shot stands.
void write_on_shot(const laser& shot, char glyph)
{
    if (!shot.active)
        return;
    console_goto(shot.x, shot.y);
    write(glyph);
}

// What a line of the status panel last wrote. A value that has not changed
// since costs nothing, neither formatting nor drawing, as long as the
// screen still shows the line as it was left: a clear or a new game finds
// it gone.
constexpr std::size_t line_cells = SCREEN_COLUMNS - status_column + 1;

struct status_line {
    bool written = false;
    std::int32_t value = 0;
    ink colour = ink::plain;
    std::array<cell, line_cells> left{};  // the line's cells as the writing left them
};

status_line status_lines[6];

// The keys that pause and end the game, which the title does not name, on
// the panel's bottom row: a window of 24 rows shows it too.
constexpr std::string_view keys_text = "p pause  q quit";
constexpr int keys_row = SCREEN_ROWS;
status_line keys_line;

const cell* line_start(int row) { return &picture_at(canvas_picture(), status_column, row); }

bool still_shown(const status_line& line, int row)
{
    return std::memcmp(line.left.data(), line_start(row), sizeof(line.left)) == 0;
}

void draw_status_line(status_line& line, std::string_view label, std::int32_t value, int row, ink colour,
                      bool line_break)
{
    if (line.written && line.value == value && line.colour == colour && still_shown(line, row))
        return;
    std::string text = value_text(value);
    text.resize(value_width, ' ');
    console_goto(status_column, row);
    write(label);
    write(text);
    if (line_break)
        std::cout << std::endl;
    line.written = true;
    line.value = value;
    line.colour = colour;
    std::memcpy(line.left.data(), line_start(row), sizeof(line.left));
}

struct status_labels {
    const char* health;
    const char* score;
    const char* level;
};

// Three rows from `top_row`; the score and the level end with a line break.
// Written once, and again only where something wrote over it.
void draw_keys()
{
    if (keys_line.written && still_shown(keys_line, keys_row))
        return;
    console_ink(ink::status);
    console_goto(status_column, keys_row);
    write(keys_text);
    keys_line.written = true;
    std::memcpy(keys_line.left.data(), line_start(keys_row), sizeof(keys_line.left));
}

void draw_player_status(const playerinfo& player, int top_row, const status_labels& labels, ink colour,
                        status_line* lines)
{
    console_ink(colour);
    draw_status_line(lines[0], labels.health, player.health, top_row, colour, false);
    draw_status_line(lines[1], labels.score, player.score, top_row + 1, colour, true);
    draw_status_line(lines[2], labels.level, player.level, top_row + 2, colour, true);
}

void draw_ship(const playerinfo& player)
{
    console_goto(player.x, player.y);
    write(player.ship);
}

}  // namespace

void draw_separator()
{
    console_ink(ink::separator);
    for (int row = 1; row <= field_rows; ++row) {
        console_goto(separator_column, row);
        std::cout << '|';
    }
}

void erase_objects()
{
    console_ink(ink::plain);
    console_goto(player1.x, player1.y);
    write(player1.eraser);
    if (settings.two_players) {
        console_goto(player2.x, player2.y);
        write(player2.eraser);
    }

    // The ships' row is blanked though no enemy is drawn there; row 0 is off the window.
    for (int index = 0; index < live_baddies(); ++index) {
        const baddie& enemy = baddies[index];
        if (enemy.y >= 1 && enemy.y <= field_rows) {
            console_goto(enemy.x, enemy.y);
            write(' ');
        }
    }

    each_shot([](const laser& shot) { write_on_shot(shot, ' '); });
}

void draw_lasers()
{
    console_ink(ink::shot);
    each_shot([](const laser& shot) { write_on_shot(shot, shot.glyph); });
}

// Player 2 has a colour of its own, so the ships differ in more than shape.
void draw_ships()
{
    console_ink(ink::ship);
    draw_ship(player1);
    if (settings.two_players) {
        console_ink(ink::ship2);
        draw_ship(player2);
    }
}

void draw_baddies()
{
    console_ink(ink::enemy);
    for (int index = 0; index < live_baddies(); ++index) {
        const baddie& enemy = baddies[index];
        if (enemy.y >= 1 && enemy.y <= lowest_enemy_row) {
            console_goto(enemy.x, enemy.y);
            write(static_cast<char>(enemy.glyph));
        }
    }
}

void draw_status()
{
    draw_player_status(player1, 2, {"Health:\t ", "Score:\t ", "Level:\t "}, ink::status, status_lines);
    if (settings.two_players)
        draw_player_status(player2, 6, {"Health2:\t ", "Score2:\t ", "Level2:\t "}, ink::status2,
                           status_lines + 3);
    draw_keys();
}

// Below the status rows, so a paused game does not look like a hung one.
void draw_pause_mark()
{
    console_ink(ink::status);
    console_goto(status_column, 10);
    std::cout << "Paused";
}

void erase_pause_mark()
{
    console_ink(ink::plain);
    console_goto(status_column, 10);
    std::cout << "      ";
}
