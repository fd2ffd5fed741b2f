/*
 * Checks check_laser_hits against plain_laser_hits, a direct walk of the rule, on 300 seeded
 * random fields. Each seed builds settings, scores, enemies and every laser slot, then saves them.
 * It runs the reference walk, restores the saved state, runs check_laser_hits, and compares both
 * scores and each enemy's hit flag. Counts, positions and scores are sometimes pushed to their
 * extremes, so the two walks must also agree on clamping and edge values.
 */
#include "game/game.h"
#include "game/rules.h"
#include "game/scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>

namespace {

// The rule walked as it reads: every live enemy against every usable slot,
// player 1's shot and then player 2's.
void plain_laser_hits()
{
    // Negative counts walk nothing, and counts past the tables stop at the table size. Slots
    // beyond max_lasers are skipped even when active.
    const int enemies = std::clamp(settings.baddie_count, 0, BADDIE_SLOTS);
    const int slots = std::clamp(settings.max_lasers, 0, LASER_SLOTS);
    const auto strikes = [](const laser& shot, const baddie& enemy) {
        // A shot strikes an enemy in its column on its own row or the row just above. The 64-bit
        // arithmetic keeps shot.y - 1 from overflowing when shot.y is the int32 minimum.
        return shot.active && shot.x == enemy.x &&
               (std::int64_t{enemy.y} == std::int64_t{shot.y} - 1 || enemy.y == shot.y);
    };
    for (int index = 0; index < enemies; ++index)
        for (int slot = 0; slot < slots; ++slot) {
            // Each striking shot pays on its own, so two slots on one enemy, or both players'
            // shots, each add hit_reward().
            if (strikes(lasers1[slot], baddies[index])) {
                baddies[index].hit = true;
                add_to_score(player1.score, hit_reward());
            }
            if (settings.two_players && strikes(lasers2[slot], baddies[index])) {
                baddies[index].hit = true;
                add_to_score(player2.score, hit_reward());
            }
        }
}

struct outcome {
    std::int32_t score1;
    std::int32_t score2;
    std::string hits;  // one '1' or '0' an enemy slot
};

outcome taken()
{
    // Hit flags become a string of 0s and 1s, so a failing assert shows which slot differs.
    outcome now{player1.score, player2.score, {}};
    for (const baddie& enemy : baddies)
        now.hits += enemy.hit ? '1' : '0';
    return now;
}

// Crowded fields, so that columns hold many shots and enemies; now and then
// a value outside the field (a column past any list, a negative one, the
// ends of 32 bits), scores at their ends, counts past the tables.
TEST(laser_hits, the_walk_by_columns_pays_as_the_plain_walk_on_random_fields)
{
    constexpr std::int32_t odd_values[] = {-1,
                                           0,
                                           1,
                                           59,
                                           60,
                                           80,
                                           127,
                                           128,
                                           129,
                                           255,
                                           256,
                                           std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()};
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random{seed};
        const auto roll = [&](int sides) {
            return static_cast<int>(random() % static_cast<unsigned>(sides));
        };
        const auto place = [&](int base, int spread) {
            return roll(20) == 0 ? odd_values[roll(static_cast<int>(std::size(odd_values)))]
                                 : base + roll(spread);
        };
        // The spread is 1 to 60 columns; a narrow spread stacks many shots and enemies in one
        // column.
        const int spread = 1 + roll(60);
        settings.two_players = roll(2) == 0;
        // baddie_count and max_lasers range from -5 up to 4 past their table size, which tests the
        // clamp at both ends.
        settings.baddie_count = roll(BADDIE_SLOTS + 10) - 5;
        settings.max_lasers = roll(LASER_SLOTS + 10) - 5;
        settings.baddies_per_level = roll(10) == 0 ? std::numeric_limits<std::int32_t>::max() : roll(9) - 4;
        const std::int32_t scores[] = {0, std::numeric_limits<std::int32_t>::max() - 300,
                                       std::numeric_limits<std::int32_t>::min() + 50, -20'000};
        player1.score = scores[roll(4)];
        player2.score = scores[roll(4)];
        for (baddie& enemy : baddies)
            enemy = {place(2, spread), place(1, 25), roll(8) == 0, 0xE8};
        // Every slot holds a shot, including slots past max_lasers, and two in three of them are
        // active.
        for (laser* shots : {lasers1, lasers2})
            for (int slot = 0; slot < LASER_SLOTS; ++slot)
                shots[slot] = {place(2, spread), place(1, 25), '|', roll(3) != 0};

        // The field is saved so both walks start from the same scores and flags, including the
        // hits already set on about one enemy in eight.
        const playerinfo first = player1;
        const playerinfo second = player2;
        baddie enemies[BADDIE_SLOTS];
        std::copy(std::begin(baddies), std::end(baddies), enemies);
        plain_laser_hits();
        const outcome expected = taken();

        player1 = first;
        player2 = second;
        std::copy(std::begin(enemies), std::end(enemies), baddies);
        check_laser_hits();
        const outcome fast = taken();
        ASSERT_EQ(fast.score1, expected.score1);
        ASSERT_EQ(fast.score2, expected.score2);
        ASSERT_EQ(fast.hits, expected.hits);
    }
}

}  // namespace
