#include "game/run_game.h"

#include "console/console.h"
#include "console/playfield.h"
#include "game/game.h"
#include "game/keys.h"
#include "game/random.h"
#include "game/scoring.h"
#include "game/tick.h"
#include "screens/game_over.h"
#include "screens/title_menu.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iostream>

namespace {

// The game-over screen is running text again.
void end_game(std::int32_t final_score)
{
    console_end_play();
    game_over(final_score);
    std::cout << "Press space to quit...";
    while (console_read_key() != ' ') {
    }
}

// An extended key comes as 0 and then its scan code. Only the arrows' codes
// are commands: Page Down (81, the byte of "Q") or Alt+F10 (113, "q") must
// not end the game, nor Alt+F9 (112, "p") pause it. last_key cannot tell,
// since the loop clears it after every key.
bool reading_scan_code = false;

bool is_arrow(signed char code)
{
    return code == arrow_up || code == arrow_left || code == arrow_right || code == arrow_down;
}

// The pause after each tick; a speed above 500 means no pause, never a
// negative one.
std::chrono::milliseconds tick_pause()
{
    const std::int64_t pause = 500 - std::int64_t{settings.speed};
    return std::chrono::milliseconds(std::max<std::int64_t>(pause, 0));
}

}  // namespace

int run_game()
{
    new_game();
    title_menu();
    console_hide_cursor();
    console_begin_play();
    console_clear();
    seed_random(static_cast<std::uint32_t>(std::time(nullptr)));
    draw_separator();
    reading_scan_code = false;

    for (;;) {
        // Back from a stop or a small window, the player finds the keys again first.
        if (console_resumed()) {
            pause_game();
            continue;
        }
        if (console_key_ready()) {
            last_key = static_cast<signed char>(console_read_key());
            if (reading_scan_code) {
                reading_scan_code = false;
                if (!is_arrow(last_key))
                    last_key = 0;
            }
            else if (last_key == 0) {
                reading_scan_code = true;
            }
            handle_key(last_key);
            if (last_key == 'q' || last_key == 'Q') {
                end_game(player1.score);
                return 0;
            }
            last_key = 0;
            continue;
        }

        if (play_tick()) {
            end_game(combined_score());
            return 0;
        }
        console_sleep(tick_pause());
    }
}
