#include "game/game.h"
#include "game/rules.h"

#include <algorithm>
#include <cstdint>

namespace {

bool earned_level(const playerinfo& player) { return player.score / 10000 + 1 > player.level; }

// A new level brings more enemies, but never more than the table holds.
void grow_swarm()
{
    const std::int64_t count = std::int64_t{settings.baddie_count} + settings.baddies_per_level;
    settings.baddie_count = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, BADDIE_SLOTS));
}

}  // namespace

// One level per tick at most, and both players' levels rise together.
void check_level_up()
{
    if (earned_level(player1)) {
        grow_swarm();
        ++player1.level;
        if (settings.two_players)
            ++player2.level;
        return;
    }
    if (settings.two_players && earned_level(player2)) {
        grow_swarm();
        ++player2.level;
        ++player1.level;
    }
}
