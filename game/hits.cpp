#include "game/field.h"
#include "game/game.h"
#include "game/limits.h"
#include "game/rules.h"
#include "game/scoring.h"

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

std::size_t list_of(std::int32_t x)
{
    return static_cast<std::size_t>(x >= 0 && x < listed_columns ? x : other_columns);
}

constexpr std::uint8_t no_shot = 0xff;
static_assert(2 * LASER_SLOTS < no_shot);

struct flying_shot {
    std::int32_t x;
    std::int32_t y;
    bool player2;
    std::uint8_t next;  // the next shot in its column
};

struct shots_by_column {
    std::array<std::uint8_t, other_columns + 1> first;
    std::array<std::uint8_t, other_columns + 1> last;
    std::array<flying_shot, 2 * LASER_SLOTS> shots;
    std::uint8_t count = 0;

    shots_by_column() { first.fill(no_shot); }

    void add(const laser& shot, bool player2)
    {
        const std::size_t list = list_of(shot.x);
        shots[count] = {shot.x, shot.y, player2, no_shot};
        if (first[list] == no_shot)
            first[list] = count;
        else
            shots[last[list]].next = count;
        last[list] = count;
        ++count;
    }
};

void gather_shots(shots_by_column& lists)
{
    const int slots = usable_lasers();
    const bool two_players = settings.two_players;
    for (int slot = 0; slot < slots; ++slot) {
        if (lasers1[slot].active)
            lists.add(lasers1[slot], false);
        if (two_players && lasers2[slot].active)
            lists.add(lasers2[slot], true);
    }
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
        for (std::uint8_t at = lists.first[list_of(enemy.x)]; at != no_shot; at = lists.shots[at].next) {
            const flying_shot& shot = lists.shots[at];
            if (shot.x == enemy.x && strikes(shot.y, enemy.y)) {
                enemy.hit = true;
                add_to_score(shot.player2 ? player2.score : player1.score, reward);
            }
        }
    }
}
