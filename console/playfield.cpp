#include "console/playfield.h"

#include "console/console.h"
#include "game/game.h"
#include "game/limits.h"

#include <cstdint>
#include <iostream>
#include <string>

namespace {

// Values start in column 74; padding them to column 80 wipes the digits a
// longer value left behind.
constexpr std::size_t value_width = 7;

void write_value(std::int32_t value)
{
    std::string text = std::to_string(value);
    if (text.size() < value_width)
        text.resize(value_width, ' ');
    std::cout << text;
}

void blank_shot(const laser& shot)
{
    if (!shot.active)
        return;
    console_goto(shot.x, shot.y);
    std::cout << ' ';
}

void draw_ship(const playerinfo& player)
{
    console_goto(player.x, player.y);
    std::cout << player.ship;
}

}  // namespace

void draw_separator()
{
    console_ink(ink::separator);
    for (int row = 1; row <= 25; ++row) {
        console_goto(60, row);
        std::cout << '|';
    }
}

void erase_objects()
{
    console_ink(ink::plain);
    console_goto(player1.x, player1.y);
    std::cout << player1.eraser;
    if (settings.two_players) {
        console_goto(player2.x, player2.y);
        std::cout << player2.eraser;
    }

    // Row 25 is blanked though nothing is drawn there; row 0 is off the window.
    for (int index = 0; index < live_baddies(); ++index) {
        const baddie& enemy = baddies[index];
        if (enemy.y >= 1 && enemy.y <= 25) {
            console_goto(enemy.x, enemy.y);
            std::cout << ' ';
        }
    }

    for (int slot = 0; slot < usable_lasers(); ++slot) {
        blank_shot(lasers1[slot]);
        if (settings.two_players)
            blank_shot(lasers2[slot]);
    }
}

void draw_ships()
{
    console_ink(ink::ship);
    draw_ship(player1);
    if (settings.two_players)
        draw_ship(player2);
}

void draw_baddies()
{
    console_ink(ink::enemy);
    for (int index = 0; index < live_baddies(); ++index) {
        const baddie& enemy = baddies[index];
        if (enemy.y >= 1 && enemy.y <= 24) {
            console_goto(enemy.x, enemy.y);
            std::cout << static_cast<char>(enemy.glyph);
        }
    }
}

void draw_status()
{
    console_ink(ink::status);
    console_goto(62, 2);
    std::cout << "Health:\t ";
    write_value(player1.health);
    console_goto(62, 3);
    std::cout << "Score:\t ";
    write_value(player1.score);
    std::cout << std::endl;
    console_goto(62, 4);
    std::cout << "Level:\t ";
    write_value(player1.level);
    std::cout << std::endl;
    if (!settings.two_players)
        return;
    console_goto(62, 6);
    std::cout << "Health2:\t ";
    write_value(player2.health);
    console_goto(62, 7);
    std::cout << "Score2:\t ";
    write_value(player2.score);
    std::cout << std::endl;
    console_goto(62, 8);
    std::cout << "Level2:\t ";
    write_value(player2.level);
    std::cout << std::endl;
}
