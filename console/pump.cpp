#include "console/pump.h"

#include "console/console_exit.h"
#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "console/pacing.h"
#include "console/picture.h"

#include <algorithm>

namespace {

struct pump_state {
    window_size window{SCREEN_COLUMNS, SCREEN_ROWS};
    bool input_ended = false;
    bool play_resumed = false;
    bool status_answered = false;
};

// The terminal has at most a second to answer before the game hands it
// back: a lost answer must not keep the player waiting.
constexpr std::chrono::milliseconds answer_wait{1000};

pump_state state;

bool too_small(window_size window) { return window.columns < SCREEN_COLUMNS || window.rows < SCREEN_ROWS; }

[[noreturn]] void leave_game() { throw console_exit{0, {}}; }

// Keys and the terminal's answers; false once the keyboard has gone.
bool read_keyboard()
{
    const bool open = keyboard_read();
    const terminal_answers answers = keyboard_take_answers();
    pacing_answered(answers.attributes, device_now());
    state.status_answered = state.status_answered || answers.status > 0;
    return open;
}

// A resize that leaves the size as it was costs nothing; after a stop the
// screen is painted again whatever the size. Play that comes back from a
// stop or a hold comes back paused.
void check_window(bool screen_lost, goal wanted)
{
    const window_size window = device_size();
    const bool changed = window != state.window;
    state.window = window;
    if (too_small(window)) {
        if (changed || screen_lost || !output_holding())
            output_hold(window, wanted == goal::window);
    }
    else if (changed || screen_lost || output_holding()) {
        if ((screen_lost || output_holding()) && output_playing())
            state.play_resumed = true;
        output_repaint();
    }
}

// Requests still out when the game stops would be answered to the shell;
// and once back, the game cannot tell which answers are for which.
void suspend()
{
    pump_answers();
    device_suspend();
    pacing_reset();
}

void take_news(const device_news& news, goal wanted)
{
    if (news.suspend) {
        suspend();
        check_window(true, wanted);
    }
    if (news.resumed) {
        pacing_reset();
        check_window(true, wanted);
    }
    if (news.resized)
        check_window(false, wanted);
    if (news.input && !read_keyboard())
        state.input_ended = true;
    if (news.room)
        output_room();
}

bool reached(goal wanted, device_clock::time_point deadline)
{
    switch (wanted) {
    case goal::time:
        return device_now() >= deadline;
    case goal::key:
        return keyboard_has_key();
    case goal::line:
        return line_editor_done();
    case goal::window:
        return !output_holding();
    }
    return true;
}

// Before the title the notice offers q; every other key waits for nothing.
void give_up_on_q()
{
    while (keyboard_has_key()) {
        const typed_key key = keyboard_take();
        if (key.kind == key_kind::plain && (key.code == 'q' || key.code == 'Q'))
            leave_game();
    }
}

}  // namespace

void pump_reset()
{
    state = {};
    state.window = device_size();
    if (too_small(state.window))
        output_hold(state.window, true);
}

void pump(goal wanted, device_clock::time_point deadline)
{
    for (;;) {
        if (wanted == goal::line && !output_holding())
            line_editor_take_keys();
        output_flush();
        if (!output_holding() && reached(wanted, deadline))
            return;
        if (output_holding() && wanted == goal::window)
            give_up_on_q();
        if (state.input_ended) {
            if (wanted == goal::line) {
                line_editor_end_of_input();
                output_flush();
                return;
            }
            if (wanted != goal::time)
                leave_game();
        }

        const bool for_input = wanted != goal::time && !state.input_ended && !keyboard_full();
        device_clock::time_point until = output_deadline();
        if (wanted == goal::time && !output_holding())
            until = std::min(until, deadline);
        if (for_input)
            until = std::min(until, keyboard_deadline());
        take_news(device_wait(until, for_input, output_stalled()), wanted);
        if (for_input)
            keyboard_decode(device_now());
    }
}

void pump_keys()
{
    if (!read_keyboard())
        leave_game();
}

// The answer to a last request for the terminal's status comes after every
// other it owes. A Ctrl+Z typed at the terminal drops the answers that were
// on their way with the rest of what was typed, so counting them could only
// wait out the second.
void pump_answers()
{
    if (!pacing_awaits_answers())
        return;
    state.status_answered = false;
    output_ask_status();
    const device_clock::time_point deadline = device_now() + answer_wait;
    while (!state.status_answered && !state.input_ended && !keyboard_full() && device_now() < deadline) {
        if (device_wait(deadline, true, false).input && !read_keyboard())
            state.input_ended = true;
    }
}

bool pump_play_resumed()
{
    const bool resumed = state.play_resumed;
    state.play_resumed = false;
    return resumed;
}
