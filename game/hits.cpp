#include "game/field.h"
#include "game/game.h"
#include "game/limits.h"
#include "game/rules.h"
#include "game/scoring.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

bool lands_on(const baddie& enemy, const playerinfo& player)
{
    const std::int64_t offset = std::int64_t{enemy.x} - player.x;
    return enemy.y == player.y && offset >= 0 && offset < ship_width;
}

// A shot strikes what stands on its own row or the row above it.
bool strikes(std::int32_t shot_y, std::int32_t enemy_y)
{
    return enemy_y == shot_y || std::int64_t{enemy_y} == std::int64_t{shot_y} - 1;
}

// A swarm meets every shot of both players in every tick, so each enemy is
// only set against the shots in its own column. Each column lists its
// active shots in the order their pairings pay: slot by slot, player 1's
// before player 2's. A shot put outside the field's columns (only a test
// does that) goes to one list of its own with every other such shot.
constexpr int listed_columns = 128;
constexpr int other_columns = listed_columns;

int list_of(std::int32_t x) { return x >= 0 && x < listed_columns ? x : other_columns; }

struct flying_shot {
    std::int32_t x;
    std::int32_t y;
    bool player2;
};

struct shots_by_column {
    // The shots of list c are shots[first[c]] up to before shots[first[c + 1]].
    std::array<std::uint16_t, other_columns + 2> first{};
    std::array<flying_shot, 2 * LASER_SLOTS> shots{};
};

void gather_shots(shots_by_column& lists)
{
    const int slots = usable_lasers();
    const bool two_players = settings.two_players;
    const auto each_active = [&](auto act) {
        for (int slot = 0; slot < slots; ++slot) {
            if (lasers1[slot].active)
                act(lasers1[slot], false);
            if (two_players && lasers2[slot].active)
                act(lasers2[slot], true);
        }
    };
    each_active(
        [&](const laser& shot, bool) { ++lists.first[static_cast<std::size_t>(list_of(shot.x) + 1)]; });
    for (std::size_t list = 1; list < lists.first.size(); ++list)
        lists.first[list] = static_cast<std::uint16_t>(lists.first[list] + lists.first[list - 1]);
    std::array<std::uint16_t, other_columns + 1> next{};
    std::copy_n(lists.first.begin(), next.size(), next.begin());
    each_active([&](const laser& shot, bool player2) {
        lists.shots[next[static_cast<std::size_t>(list_of(shot.x))]++] = {shot.x, shot.y, player2};
    });
}

}  // namespace

bool check_ship_hits()
{
    bool hit = false;
    for (int index = 0; index < live_baddies(); ++index) {
        const baddie& enemy = baddies[index];
        if (lands_on(enemy, player1)) {
            --player1.health;
            hit = true;
        }
        if (settings.two_players && lands_on(enemy, player2)) {
            --player2.health;
            hit = true;
        }
    }
    return hit;
}

// A shot is not spent by a hit: every pairing of an enemy with a shot pays.
void check_laser_hits()
{
    shots_by_column lists;
    gather_shots(lists);
    const std::int32_t reward = hit_reward();
    for (int index = 0; index < live_baddies(); ++index) {
        baddie& enemy = baddies[index];
        const auto list = static_cast<std::size_t>(list_of(enemy.x));
        for (std::size_t at = lists.first[list]; at < lists.first[list + 1]; ++at) {
            const flying_shot& shot = lists.shots[at];
            if (shot.x == enemy.x && strikes(shot.y, enemy.y)) {
                enemy.hit = true;
                add_to_score(shot.player2 ? player2.score : player1.score, reward);
            }
        }
    }
}
