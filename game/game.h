#pragma once

#include <cstdint>
#include <string>

// Everything a running game knows lives in these records and tables.

constexpr int BADDIE_SLOTS = 200;
constexpr int LASER_SLOTS = 100;

struct game_settings {
    std::int32_t speed;
    std::int32_t baddie_count;
    std::int32_t max_lasers;
    std::int32_t baddies_per_level;
    bool two_players;
    std::int32_t high_scores[3];
    std::string high_names[3];
};

struct playerinfo {
    std::int32_t health;
    std::int32_t level;
    std::int32_t score;
    std::int32_t direction;  // 0 stopped, 1 moving left, 2 moving right
    std::int32_t x;          // column of the ship's leftmost character
    std::int32_t y;
    std::string ship;
    std::string eraser;
};

struct baddie {
    std::int32_t x;
    std::int32_t y;
    bool hit;  // struck by a shot during this tick
    unsigned char glyph;
};

struct laser {
    std::int32_t x;
    std::int32_t y;
    char glyph;
    bool active;
};

extern game_settings settings;
extern playerinfo player1;
extern playerinfo player2;
extern baddie baddies[BADDIE_SLOTS];
extern laser lasers1[LASER_SLOTS];
extern laser lasers2[LASER_SLOTS];
extern signed char last_key;

// Puts every record into its starting state and loads the high-score table.
void new_game();
