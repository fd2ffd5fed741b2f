/*
 * Checks the state present when a game_test begins: settings at their starting values, each enemy
 * inside a box of columns 2 to 57 and rows 1 to 5 with a glyph from 0xE8 to 0xEF, every laser slot
 * idle, and both players at their start. A second test calls new_game again and requires the same
 * formation slot for slot, so the layout is repeatable, then checks how widely the glyphs, rows
 * and columns are spread over the enemy slots.
 */
#include "game_fixture.h"

#include <algorithm>
#include <vector>

namespace {

using state_test = game_test;

TEST_F(state_test, new_game_sets_the_starting_state)
{
    EXPECT_EQ(settings.speed, 400);
    EXPECT_EQ(settings.baddie_count, 3);
    EXPECT_EQ(settings.max_lasers, 2);
    EXPECT_EQ(settings.baddies_per_level, 2);
    EXPECT_FALSE(settings.two_players);
    for (const baddie& enemy : baddies) {
        EXPECT_GE(enemy.x, 2);
        EXPECT_LE(enemy.x, 57);
        EXPECT_GE(enemy.y, 1);
        EXPECT_LE(enemy.y, 5);
        EXPECT_FALSE(enemy.hit);
        EXPECT_GE(enemy.glyph, 0xE8);
        EXPECT_LE(enemy.glyph, 0xEF);
    }
    // lasers1 and lasers2 are both read as arrays of LASER_SLOTS entries, and every slot must
    // start idle at 0,0 with the '|' glyph.
    for (const laser* shots : {lasers1, lasers2})
        for (int slot = 0; slot < LASER_SLOTS; ++slot) {
            EXPECT_FALSE(shots[slot].active);
            EXPECT_EQ(shots[slot].x, 0);
            EXPECT_EQ(shots[slot].y, 0);
            EXPECT_EQ(shots[slot].glyph, '|');
        }
    EXPECT_EQ(player1.ship, "/=\\");
    EXPECT_EQ(player2.ship, "\\^/");
    for (const playerinfo* player : {&player1, &player2}) {
        EXPECT_EQ(player->health, 5);
        EXPECT_EQ(player->level, 1);
        EXPECT_EQ(player->score, 0);
        EXPECT_EQ(player->direction, 0);
        EXPECT_EQ(player->y, 25);
        EXPECT_EQ(player->eraser, "   ");
    }
    EXPECT_EQ(player1.x, 20);
    EXPECT_EQ(player2.x, 10);
    for (int entry = 0; entry < 3; ++entry) {
        EXPECT_EQ(settings.high_names[entry], "");
        EXPECT_EQ(settings.high_scores[entry], 0);
    }
}

TEST_F(state_test, every_run_opens_with_the_same_formation_of_varied_enemies)
{
    // The formation is copied before new_game runs again, so the comparison below tells whether a
    // second call reproduces it.
    const std::vector<baddie> first(std::begin(baddies), std::end(baddies));
    new_game();
    for (int slot = 0; slot < BADDIE_SLOTS; ++slot) {
        EXPECT_EQ(baddies[slot].x, first[static_cast<std::size_t>(slot)].x);
        EXPECT_EQ(baddies[slot].y, first[static_cast<std::size_t>(slot)].y);
        EXPECT_EQ(baddies[slot].glyph, first[static_cast<std::size_t>(slot)].glyph);
    }
    // The generator spreads them: every glyph, row and most columns occur.
    std::vector<int> glyphs(8), rows(6), columns(58);
    for (const baddie& enemy : baddies) {
        // Subtracting 0xE8 maps the eight allowed glyphs onto indices 0 to 7; for example 0xEB
        // lands in slot 3.
        ++glyphs[enemy.glyph - 0xE8u];
        ++rows[static_cast<std::size_t>(enemy.y)];
        ++columns[static_cast<std::size_t>(enemy.x)];
    }
    EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), 0), 0);
    // Row 0 is skipped because enemies start on rows 1 to 5; columns 0 and 1 are skipped for the
    // same reason, which leaves 56 columns, fewer than 10 of which may stay empty.
    EXPECT_EQ(std::count(rows.begin() + 1, rows.end(), 0), 0);
    EXPECT_LT(std::count(columns.begin() + 2, columns.end(), 0), 10);
}

}  // namespace
