#include "game_fixture.h"

#include "game/random.h"
#include "game/rules.h"

#include <cstdint>
#include <vector>

namespace {

using random_test = game_test;

// An enemy's glyph is r mod 8: a generator whose low bits cycle repeated the
// same sixteen glyphs down the whole formation.
TEST_F(random_test, opening_formation_does_not_repeat_its_glyphs_every_16_enemies)
{
    std::vector<int> first, second;
    for (int index = 0; index < 16; ++index) {
        first.push_back(baddies[index].glyph);
        second.push_back(baddies[index + 16].glyph);
    }
    EXPECT_NE(first, second);
}

// A respawn column is 2 + r mod 56, so mod 8 it shows the draw's low three bits.
TEST_F(random_test, respawn_columns_mod_8_have_no_period_of_16_whatever_the_seed)
{
    settings.baddie_count = 1;
    for (const std::uint32_t seed : {0u, 1u, 1'700'000'000u, 4'294'967'295u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        seed_random(seed);
        std::vector<int> residues;
        for (int respawn = 0; respawn < 64; ++respawn) {
            baddies[0] = {30, 25, false, 0xE8};
            move_baddies();
            ASSERT_EQ(baddies[0].y, 1);
            residues.push_back(baddies[0].x % 8);
        }
        bool periodic = true;
        for (std::size_t at = 0; at + 16 < residues.size(); ++at)
            periodic = periodic && residues[at] == residues[at + 16];
        EXPECT_FALSE(periodic);
    }
}

}  // namespace
