// Plays the game on the counting terminal from a script of keys and, frame
// by frame, sets what the renderer sent beside the least any order of the
// frame's changed runs could cost: exactly for frames of up to 8 runs, and
// a lower bound (each run's bytes and the cheapest way into it) for the
// rest. With --play it only plays, for a profiler to count the
// instructions of each tick in play_ticks.
//
//   glyphstorm_frames idle|keys normal|fastest seconds [--play]

#include "changed_runs.h"
#include "counting_device.h"

#include "console/canvas.h"
#include "console/console.h"
#include "console/escapes.h"
#include "console/playfield.h"
#include "console/screen_diff.h"
#include "game/field.h"
#include "game/game.h"
#include "game/keys.h"
#include "game/random.h"
#include "game/tick.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

struct totals {
    std::size_t frames = 0;
    std::size_t sent = 0;
    std::size_t small_frames = 0;  // of up to 8 runs
    std::size_t small_sent = 0;
    std::size_t small_least = 0;
    std::size_t small_worst_percent = 0;
    std::size_t large_sent = 0;
    std::size_t large_bound = 0;
};

constexpr terminal_style style{true, true};

// The terminal as the renderer left it, kept beside the game's own.
picture terminal;
totals seen;
bool checking = true;

std::size_t writes_seen = 0;

void check_frame()
{
    picture wanted = canvas_picture();
    picture_mark_all_dirty(wanted);
    const std::optional<std::size_t> least = exact_frame_bytes(terminal, wanted, style);
    const std::size_t bound = least ? 0 : frame_lower_bound(terminal, wanted, style);
    std::string frame;
    render_changes(terminal, wanted, style, frame);
    const bool written = counted.writes != writes_seen;
    writes_seen = counted.writes;
    const std::size_t at = written ? counted.last.find(frame) : frame.empty() ? 0 : std::string::npos;
    if (at == std::string::npos) {
        std::fprintf(stderr, "frame %zu: the terminal was sent other bytes than the renderer makes\n",
                     seen.frames);
        std::exit(1);
    }
    // The hidden cursor walks on over the few cells before the picture's,
    // as it does after a prompt, when that is all the write holds besides.
    std::string_view rest = std::string_view(counted.last).substr(at + frame.size());
    if (rest.ends_with(attributes_request))
        rest.remove_suffix(attributes_request.size());
    if (written && !rest.empty() && !terminal.wrap_pending && terminal.row == wanted.row &&
        terminal.column < wanted.column)
        terminal.column = wanted.column;
    if (frame.empty())
        return;
    ++seen.frames;
    seen.sent += frame.size();
    if (least) {
        ++seen.small_frames;
        seen.small_sent += frame.size();
        seen.small_least += *least;
        if (*least > 0)
            seen.small_worst_percent = std::max(seen.small_worst_percent, frame.size() * 100 / *least);
    }
    else {
        seen.large_sent += frame.size();
        seen.large_bound += bound;
    }
}

void frame_sent()
{
    if (checking)
        check_frame();
}

// One pass of the main loop's key branch per key waiting, then a tick and
// its pause. Keys come from the script, a third of the ticks one, as a
// terminal sends them.
[[gnu::noinline]] void play_ticks(int ticks, bool with_keys, std::chrono::milliseconds pause)
{
    std::mt19937 script{2026};
    const std::string_view keys[] = {"\x1b[A", "\x1b[D", "\x1b[A", "\x1b[C", "\x1b[B", "\x1b[A"};
    for (int tick = 0; tick < ticks; ++tick) {
        if (with_keys && script() % 3 == 0)
            counted_keys += keys[script() % std::size(keys)];
        while (console_key_ready()) {
            int key = console_read_key();
            if (key == 0)
                key = console_read_key();
            handle_key(static_cast<signed char>(key));
        }
        player1.health = 5;  // the minute is played out
        play_tick();
        console_sleep(pause);
        frame_sent();
    }
}

double ratio(std::size_t sent, std::size_t least) { return least ? double(sent) / double(least) : 1.0; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s idle|keys normal|fastest seconds [--play]\n", argv[0]);
        return 2;
    }
    const bool with_keys = std::string_view(argv[1]) == "keys";
    const bool fastest = std::string_view(argv[2]) == "fastest";
    const int seconds = std::atoi(argv[3]);
    checking = !(argc > 4 && std::string_view(argv[4]) == "--play");

    const auto folder = std::filesystem::temp_directory_path() / "glyphstorm-frames";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    counted_colour = true;
    counted_keeps_last = checking;
    console_open();
    new_game();
    // The presets Normal and OH S***!!!.
    settings.max_lasers = fastest ? 2 : 4;
    settings.speed = fastest ? 470 : 430;
    settings.baddie_count = fastest ? 5 : 4;
    settings.baddies_per_level = fastest ? 4 : 2;
    seed_random(1);
    if (!with_keys)
        player1.x = last_ship_column;  // parked at the right edge
    console_hide_cursor();
    console_begin_play();
    console_clear();
    picture_clear(terminal);
    draw_separator();
    console_sleep(std::chrono::milliseconds{0});
    frame_sent();

    const std::chrono::milliseconds pause{500 - settings.speed};
    const int ticks = seconds * 1000 / static_cast<int>(pause.count());
    play_ticks(ticks, with_keys, pause);
    console_close();

    if (!checking) {
        std::printf("%d ticks, %zu bytes in %zu writes\n", ticks, counted.bytes, counted.writes);
        return 0;
    }
    std::printf("%s, %s, %d s: %zu frames, %.1f bytes a frame\n", argv[1], argv[2], seconds, seen.frames,
                double(seen.sent) / double(seen.frames ? seen.frames : 1));
    std::printf(
        "  %zu frames of up to 8 runs: %.1f bytes a frame, best order %.1f, ratio %.3f, worst %zu%%\n",
        seen.small_frames, double(seen.small_sent) / double(seen.small_frames ? seen.small_frames : 1),
        double(seen.small_least) / double(seen.small_frames ? seen.small_frames : 1),
        ratio(seen.small_sent, seen.small_least), seen.small_worst_percent);
    const std::size_t large = seen.frames - seen.small_frames;
    std::printf("  %zu larger frames: %.1f bytes a frame, lower bound %.1f, ratio %.3f\n", large,
                double(seen.large_sent) / double(large ? large : 1),
                double(seen.large_bound) / double(large ? large : 1),
                ratio(seen.large_sent, seen.large_bound));
    std::printf("  all frames against best or bound: ratio %.3f\n",
                ratio(seen.sent, seen.small_least + seen.large_bound));
    return 0;
}
