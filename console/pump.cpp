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
    bool position_reported = false;
    bool ending = false;  // an ending signal has come
    // While the last request is out, when its answer is due.
    device_clock::time_point report_due = device_clock::time_point::min();
};

// Handing the terminal back takes this long at most, the wait for the
// last answer and for room for the leave sequence together: a lost answer
// must not keep the player waiting.
constexpr std::chrono::milliseconds hand_back_limit{3000};

pump_state state;

bool too_small(window_size window) { return window.columns < SCREEN_COLUMNS || window.rows < SCREEN_ROWS; }

[[noreturn]] void leave_game() { throw console_exit{0, {}}; }

// An Escape at the end of the input may begin the answer owed.
void tell_keyboard_what_is_owed() { keyboard_answer_owed(std::max(pacing_owed_until(), state.report_due)); }

// Keys and the terminal's answers; false once the keyboard has gone.
bool read_keyboard()
{
    tell_keyboard_what_is_owed();
    const bool open = keyboard_read();
    const terminal_answers answers = keyboard_take_answers();
    pacing_answered(answers.attributes, device_now());
    state.position_reported = state.position_reported || answers.position > 0;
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

// No answer comes from a terminal that never answered, that has stopped
// reading, that has hung up, or whose keys another job now reads.
bool answers_can_come()
{
    return !pacing_never_answers(device_now()) && !state.input_ended && !output_stalled() &&
           device_in_foreground();
}

// Waits until `until` for the report that answers the last request; what
// else happens meanwhile waits for the game to come back, or is moot once
// it ends. Keys typed meanwhile stay.
void wait_for_position_report(device_clock::time_point until)
{
    state.report_due = until;
    while (!state.position_reported && device_now() < until && answers_can_come() && !keyboard_full()) {
        const device_news news = device_wait(until, true, false);
        state.ending = state.ending || news.ending;
        // Another job may have taken the terminal meanwhile: its keys are
        // not the game's to read.
        if (news.input && device_in_foreground() && !read_keyboard())
            state.input_ended = true;
    }
    state.report_due = device_clock::time_point::min();
}

// The normal way out, for a signal that asked the game to end: the
// answers read, the terminal put back, and the game ended by the signal.
// A terminal that has stopped reading is not waited for: what it has not
// read is dropped at once, as before.
[[noreturn]] void end_by_signal(device_clock::time_point by)
{
    device_close({}, output_stalled() ? device_now() : by);
    throw console_exit{1, {}};
}

// A game stopped together with the script that started it hands the
// terminal back without asking anything more: the shell already has it.
device_clock::time_point hand_back_at_once()
{
    pacing_stop_asking();
    return device_now() + hand_back_limit;
}

// Requests still out when the game stops would be answered to the shell;
// and once back, the game cannot tell which answers are for which.
void suspend()
{
    const device_clock::time_point by = device_leads_its_job() ? pump_answers() : hand_back_at_once();
    if (state.ending)
        end_by_signal(by);
    device_suspend(by);
    pacing_reset();
}

void take_news(const device_news& news, goal wanted)
{
    state.ending = state.ending || news.ending;
    if (state.ending)
        end_by_signal(pump_answers());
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
        if (for_input) {
            tell_keyboard_what_is_owed();
            until = std::min(until, keyboard_deadline());
        }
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

// Terminals answer in order, so once the report of a last request has come,
// every earlier answer has too, and nothing needs counting: a Ctrl+Z typed
// at the terminal drops the answers that were on their way with the rest of
// what was typed.
device_clock::time_point pump_answers()
{
    const device_clock::time_point by = device_now() + hand_back_limit;
    pacing_stop_asking();
    if (!pacing_awaits_answers() || !answers_can_come())
        return by;
    state.position_reported = false;
    if (!output_ask_position())
        return by;
    wait_for_position_report(std::min(by, pacing_answer_due(device_now())));
    return by;
}

bool pump_play_resumed()
{
    const bool resumed = state.play_resumed;
    state.play_resumed = false;
    return resumed;
}
