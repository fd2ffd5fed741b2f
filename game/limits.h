#pragma once

#include "game/game.h"

#include <algorithm>

// The Customize menu and long games can push the counts past the tables;
// every walk goes through these bounds so it never leaves them.

inline int live_baddies() { return std::clamp(settings.baddie_count, 0, BADDIE_SLOTS); }

inline int usable_lasers() { return std::clamp(settings.max_lasers, 0, LASER_SLOTS); }
