// What a tick of play costs: CPU time, bytes and write() calls sent to the
// terminal, against the bytes of sending each run of changed cells after a
// cursor move of its own, in mono and in colour. Then what the console
// costs between ticks: a burst of keys, and a SIGWINCH with and without a new
// size; and what the menu costs, its listing asked for again and again.

#include "changed_runs.h"
#include "counting_device.h"

#include "console/canvas.h"
#include "console/console.h"
#include "console/playfield.h"
#include "console/screen_diff.h"
#include "game/game.h"
#include "game/keys.h"
#include "game/tick.h"
#include "screens/title_menu.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <vector>

namespace {

constexpr int ticks = 300;
constexpr int burst_keys = 100'000;
constexpr int resize_events = 100;

// A two-player game with every shot slot of both players in flight.
void set_up_game(int enemies)
{
    console_open();
    new_game();
    settings.two_players = true;
    settings.baddie_count = enemies;
    settings.baddies_per_level = 0;  // the swarm keeps its size
    settings.max_lasers = LASER_SLOTS;
    player1.direction = 2;
    player2.direction = 1;
    console_hide_cursor();  // as the game hides it for play
    console_begin_play();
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

void run_ticks(benchmark::State& state, bool colour)
{
    counted_colour = colour;
    set_up_game(static_cast<int>(state.range(0)));
    const terminal_style style{true, colour};
    counted = {};
    std::size_t runs = 0;
    int tick = 0;
    for (auto _ : state) {
        keep_every_slot_in_use(tick++);
        state.PauseTiming();  // the yardstick is the benchmark's own cost
        const picture before = canvas_picture();
        state.ResumeTiming();
        play_and_steer();
        state.PauseTiming();
        runs += changed_runs_bytes(before, canvas_picture(), style);
        state.ResumeTiming();
        // As the main loop: keys first, which takes in the terminal's answers,
        // then the fastest preset's pause, on the device's own clock.
        console_key_ready();
        console_sleep(std::chrono::milliseconds{30});
    }
    const auto per_tick = [&](std::size_t total) {
        return benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
    };
    state.counters["bytes/tick"] = per_tick(counted.bytes);
    state.counters["writes/tick"] = per_tick(counted.writes);
    state.counters["runs/tick"] = per_tick(runs);
    state.counters["bytes/runs"] = static_cast<double>(counted.bytes) / static_cast<double>(runs ? runs : 1);
    console_close();
}

void changed_cells(benchmark::State& state) { run_ticks(state, false); }
void changed_cells_in_colour(benchmark::State& state) { run_ticks(state, true); }

BENCHMARK(changed_cells)->Arg(3)->Arg(50)->Arg(200)->Iterations(ticks)->Unit(benchmark::kMicrosecond);
BENCHMARK(changed_cells_in_colour)
    ->Arg(3)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(ticks)
    ->Unit(benchmark::kMicrosecond);

// The field as a tick leaves it, with the terminal up to date.
void set_up_field(int enemies)
{
    counted_colour = false;
    counted_size = {80, 25};
    set_up_game(enemies);
    play_and_steer();
    console_sleep(std::chrono::milliseconds{0});
    counted = {};
}

// A held key or a paste during play: one iteration is one pass of the main
// loop's key branch. The key is one no command uses, so the field stays as
// it was and nothing needs sending.
void key_burst(benchmark::State& state)
{
    set_up_field(static_cast<int>(state.range(0)));
    counted_keys.assign(burst_keys, 'x');
    int handled = 0;
    for (auto _ : state) {
        if (console_key_ready()) {
            last_key = static_cast<signed char>(console_read_key());
            handle_key(last_key);
            last_key = 0;
            ++handled;
        }
    }
    if (handled != burst_keys || console_key_ready())
        state.SkipWithError("a key of the burst was not read in its turn");
    state.counters["bytes/burst"] = static_cast<double>(counted.bytes);
    state.counters["writes/burst"] = static_cast<double>(counted.writes);
    console_close();
}

// One SIGWINCH an iteration, the window taking each of `sizes` in turn.
void run_resizes(benchmark::State& state, const std::vector<window_size>& sizes)
{
    set_up_field(static_cast<int>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        counted_resizes.push_back(sizes[next++ % sizes.size()]);
        console_sleep(std::chrono::milliseconds{1});
    }
    const auto per_event = [&](std::size_t total) {
        return benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
    };
    state.counters["bytes/event"] = per_event(counted.bytes);
    state.counters["writes/event"] = per_event(counted.writes);
    console_close();
    counted_size = {80, 25};
}

void resize_same_size(benchmark::State& state) { run_resizes(state, {{80, 25}}); }
void resize_100x30_and_back(benchmark::State& state) { run_resizes(state, {{100, 30}, {80, 25}}); }

// The High Scores listing asked for again and again at the menu: running
// text that scrolls the screen, presented as line feeds and the rows they
// bring. One iteration is one listing.
void menu_listing(benchmark::State& state)
{
    counted_colour = false;
    counted_size = {80, 25};
    console_open();
    new_game();
    const auto listings = static_cast<std::size_t>(state.max_iterations);
    counted_keys = "1" + std::string(listings, '7') + "1";
    counted = {};
    for (auto _ : state) {
        // The menu reads every key of the iterations itself.
        if (counted_keys.empty())
            continue;
        title_menu();
    }
    const auto per_listing = [&](std::size_t total) {
        return benchmark::Counter(static_cast<double>(total) / static_cast<double>(listings));
    };
    state.counters["bytes/listing"] = per_listing(counted.bytes);
    state.counters["writes/listing"] = per_listing(counted.writes);
    console_close();
}

BENCHMARK(menu_listing)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(key_burst)->Arg(3)->Arg(200)->Iterations(burst_keys)->Unit(benchmark::kMicrosecond);
BENCHMARK(resize_same_size)->Arg(3)->Arg(200)->Iterations(resize_events)->Unit(benchmark::kMicrosecond);
BENCHMARK(resize_100x30_and_back)->Arg(3)->Arg(200)->Iterations(resize_events)->Unit(benchmark::kMicrosecond);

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
