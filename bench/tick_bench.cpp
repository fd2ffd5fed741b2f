// What a tick of play costs: CPU time, bytes and write() calls sent to the
// terminal, against the least any renderer could send for the same frames.
// Changed-cells drawing and direct drawing (every erase and draw sent as it
// is made) run side by side.

#include "counting_device.h"

#include "console/console.h"
#include "console/picture.h"
#include "console/playfield.h"
#include "console/screen_diff.h"
#include "game/game.h"
#include "game/tick.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>

namespace {

constexpr int ticks = 300;

// A two-player game with every shot slot of both players in flight.
void set_up_game(int enemies, bool changed_cells_only)
{
    console_open();
    new_game();
    settings.two_players = true;
    settings.baddie_count = enemies;
    settings.baddies_per_level = 0;  // the swarm keeps its size
    settings.max_lasers = LASER_SLOTS;
    player1.direction = 2;
    player2.direction = 1;
    if (changed_cells_only)
        console_clear();
    draw_separator();
    console_sleep(std::chrono::milliseconds{0});
}

// Retired shots go straight back into the air, spread over the field.
void keep_every_slot_in_use(int tick)
{
    for (laser* shots : {lasers1, lasers2})
        for (int slot = 0; slot < LASER_SLOTS; ++slot)
            if (!shots[slot].active)
                shots[slot] = {2 + (slot * 13 + tick) % 57, 3 + (slot * 7 + tick) % 22, '|', true};
}

// The ships sweep the field from edge to edge and never die.
void play_and_steer()
{
    player1.health = player2.health = 5;
    play_tick();
    if (player1.x == 57 || player1.x == 1)
        player1.direction = 3 - player1.direction;
    if (player2.x == 57 || player2.x == 1)
        player2.direction = 3 - player2.direction;
}

void run_ticks(benchmark::State& state, bool changed_cells_only, bool colour)
{
    counted_colour = colour;
    set_up_game(static_cast<int>(state.range(0)), changed_cells_only);
    const terminal_style style{true, colour};
    counted = {};
    std::size_t least = 0;
    int tick = 0;
    for (auto _ : state) {
        keep_every_slot_in_use(tick++);
        screen before = console_picture();
        play_and_steer();
        least += lower_bound_bytes(before, console_picture(), style);
        console_sleep(std::chrono::milliseconds{0});
    }
    const auto per_tick = [&](std::size_t total) {
        return benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
    };
    state.counters["bytes/tick"] = per_tick(counted.bytes);
    state.counters["writes/tick"] = per_tick(counted.writes);
    state.counters["least/tick"] = per_tick(least);
    state.counters["bytes/least"] =
        static_cast<double>(counted.bytes) / static_cast<double>(least ? least : 1);
    console_close();
}

void changed_cells(benchmark::State& state) { run_ticks(state, true, false); }
void changed_cells_in_colour(benchmark::State& state) { run_ticks(state, true, true); }
void direct_drawing(benchmark::State& state) { run_ticks(state, false, false); }

BENCHMARK(changed_cells)->Arg(3)->Arg(50)->Arg(200)->Iterations(ticks)->Unit(benchmark::kMicrosecond);
BENCHMARK(changed_cells_in_colour)
    ->Arg(3)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(ticks)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(direct_drawing)->Arg(3)->Arg(50)->Arg(200)->Iterations(ticks)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The game reads the high-score file of the working directory; start clean.
    const auto folder = std::filesystem::temp_directory_path() / "glyphstorm-bench";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
