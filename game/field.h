#pragma once

#include "game/random.h"

#include <cstdint>

// Where things stand on the play screen, in 1-based columns and rows: the
// field left of the separator, the status panel right of it. Enemies fall
// down the field's rows to the ships' row at the bottom.

constexpr int field_rows = 25;
constexpr int ship_row = field_rows;
constexpr int lowest_enemy_row = ship_row - 1;  // the last row an enemy is drawn on

constexpr int separator_column = 60;
constexpr int status_column = 62;

constexpr int ship_width = 3;
constexpr int last_ship_column = separator_column - ship_width;  // a ship there ends beside the separator

// Enemies start and come back in columns 2 to 57.
constexpr int first_enemy_column = 2;
constexpr int enemy_columns = 56;

inline std::int32_t random_enemy_column() { return first_enemy_column + next_random() % enemy_columns; }
