#include "game/field.h"
#include "game/game.h"
#include "game/limits.h"
#include "game/rules.h"
#include "game/scoring.h"

#include <cstdint>

namespace {

bool lands_on(const baddie& enemy, const playerinfo& player)
{
    const std::int64_t offset = std::int64_t{enemy.x} - player.x;
    return enemy.y == player.y && offset >= 0 && offset < ship_width;
}

// A shot strikes what stands on its own row or the row above it.
bool strikes(const laser& shot, const baddie& enemy)
{
    return shot.active && shot.x == enemy.x && (enemy.y == shot.y - 1 || enemy.y == shot.y);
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
    for (int index = 0; index < live_baddies(); ++index) {
        baddie& enemy = baddies[index];
        for (int slot = 0; slot < usable_lasers(); ++slot) {
            if (strikes(lasers1[slot], enemy)) {
                enemy.hit = true;
                add_to_score(player1.score, hit_reward());
            }
            if (settings.two_players && strikes(lasers2[slot], enemy)) {
                enemy.hit = true;
                add_to_score(player2.score, hit_reward());
            }
        }
    }
}
