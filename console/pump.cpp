#include "console/pump.h"

#include "console/console_exit.h"
#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/pacing.h"
#include "console/picture.h"
#include "console/presenter.h"
#include "console/window_rows.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

struct pump_state {
    window_size window{SCREEN_COLUMNS, SCREEN_ROWS};
    text_kind drawing = text_kind::running;
    bool holding = false;       // the window is too small: the notice stands in place of the picture
    bool quit_offered = false;  // the notice offers q
    bool redraw_asked = false;  // Ctrl+L came, and the screen has not been painted again yet
    bool input_ended = false;
    bool resumed = false;  // play came back, and the game has not paused for it yet
    bool position_reported = false;
    bool ending = false;  // an ending signal has come
    // While the last request is out, when its answer is due.
    device_clock::time_point report_due = device_clock::time_point::min();
};

pump_state state;

constexpr typed_key redraw_key{key_kind::plain, 12};  // Ctrl+L

void count_requests(const presented& done, device_clock::time_point now)
{
    for (int request = 0; request < done.requests; ++request)
        pacing_request_sent(now, done.kinds[static_cast<std::size_t>(request)]);
}

// Ctrl+L asks for the whole screen again, as in every full-screen
// program: a multiplexer re-attached shows a stale screen, and something
// else may have written over it. The console takes the key wherever it
// waits, so the game never sees it: it answers no question, draws no
// complaint and ends no pause. The repaint is the next frame that may go.
void take_redraw_keys()
{
    if (keyboard_take_every(redraw_key))
        state.redraw_asked = true;
}

// An Escape at the end of the input may begin the answer owed.
void tell_keyboard_what_is_owed() { keyboard_answer_owed(std::max(pacing_owed_until(), state.report_due)); }

// Keys and the terminal's answers.
void read_keyboard()
{
    tell_keyboard_what_is_owed();
    if (!keyboard_read())
        state.input_ended = true;
    take_redraw_keys();
    const terminal_answers answers = keyboard_take_answers();
    pacing_answered(answers.attributes, device_now());
    state.position_reported = state.position_reported || answers.position > 0;
}

// What stands in place of the picture while the window is too small.
void show_notice()
{
    const std::string size = std::to_string(state.window.columns) + 'x' + std::to_string(state.window.rows);
    presenter_notice(
        "Glyphstorm needs a window of at least " + std::to_string(smallest_window.columns) + 'x' +
        std::to_string(smallest_window.rows) + "; this one is " + size + ".\n" +
        (state.quit_offered ? "Enlarge it to go on, or press q to quit." : "Enlarge it to go on."));
}

// The picture goes when nothing holds it: no notice stands, the terminal
// has taken the last one, and it does not lag too far. A repaint asked for
// waits for the same, so that it costs a lagging terminal one frame. A
// picture that goes while frames are held back goes between two requests:
// the first finds the link empty and times its own round trip, the second
// the picture. No request goes once the game is on its way out.
void present_picture()
{
    if (presenter_stalled())
        return;
    if (state.holding) {
        if (std::exchange(state.redraw_asked, false))
            show_notice();
        return;
    }
    const device_clock::time_point now = device_now();
    pacing_forget_lost(now);
    const bool may_ask = pacing_wants_request(now) && !device_leaving();
    if (!pacing_may_send(now)) {
        // An answer given up on while frames are held back: the terminal is
        // asked again with nothing else, as a picture would only add to what
        // the link has not delivered yet. What is still on its way lies ahead
        // of the request, so its answer times the lag, not the link.
        if (may_ask)
            count_requests(presenter_ask_again(), now);
        return;
    }
    if (std::exchange(state.redraw_asked, false))
        presenter_repaint(state.window);
    const asking ask = !may_ask              ? asking::nothing
                       : pacing_holding(now) ? asking::around_changes
                                             : asking::after_changes;
    count_requests(present(canvas_to_present(), ask), now);
}

// When a picture held back by the pacing goes anyway; far off when none is.
device_clock::time_point picture_deadline()
{
    const picture& drawn = canvas_picture();
    const bool waiting =
        !state.holding && !presenter_stalled() && (drawn.any_dirty || drawn.blanked || state.redraw_asked);
    return waiting ? pacing_deadline() : device_clock::time_point::max();
}

// The hold: below 80x24 nothing but a notice shows, and the game draws on
// unseen until the window is large enough again.
void hold(bool quit_offered)
{
    state.holding = true;
    state.quit_offered = quit_offered;
    show_notice();
}

// The repaint: after a resize, a stop or the hold the terminal's screen is
// lost, so the whole picture goes again.
void repaint()
{
    state.holding = false;
    presenter_repaint(state.window);
}

// The pause after a resume: play that comes back from a stop or a hold
// comes back paused.
void pause_after_resume()
{
    if (state.drawing == text_kind::play)
        state.resumed = true;
}

// Quitting at the notice: before the title the notice offers q; every
// other key waits for nothing.
void quit_at_notice()
{
    while (keyboard_has_key()) {
        const typed_key key = keyboard_take();
        if (key.kind == key_kind::plain && (key.code == 'q' || key.code == 'Q'))
            leave_game();
    }
}

// A resize that leaves the size as it was costs nothing; after a stop the
// screen is painted again whatever the size.
void follow_window(bool screen_lost, goal wanted)
{
    const window_size window = device_size();
    const bool changed = window != state.window;
    state.window = window;
    if (window_too_small(window)) {
        if (changed || screen_lost || !state.holding)
            hold(wanted == goal::window);
        return;
    }
    if (!changed && !screen_lost && !state.holding)
        return;
    if (screen_lost || state.holding)
        pause_after_resume();
    repaint();
}

// No answer comes from a terminal that never answered, that has stopped
// reading, that has hung up, or whose keys another job now reads.
bool answers_can_come()
{
    return !pacing_never_answers(device_now()) && !state.input_ended && !presenter_stalled() &&
           device_in_foreground();
}

// Waits until its answer is due, and `by` at the latest, for the report
// that answers the request sent at `asked`; what else happens meanwhile
// waits for the game to come back, or is moot once it ends. Keys typed
// meanwhile stay. A terminal's first answer, coming meanwhile, tells how
// long the report takes.
void wait_for_position_report(device_clock::time_point asked, device_clock::time_point by)
{
    for (;;) {
        const device_clock::time_point until = std::min(by, pacing_answer_due(asked));
        state.report_due = until;
        if (state.position_reported || device_now() >= until || !answers_can_come() || keyboard_full())
            break;
        const device_news news = device_wait(until, true, false);
        state.ending = state.ending || news.ending;
        // Another job may have taken the terminal meanwhile: its keys are
        // not the game's to read.
        if (news.input && device_in_foreground())
            read_keyboard();
    }
    state.report_due = device_clock::time_point::min();
}

// The normal way out, for a signal that asked the game to end: the
// answers read, the terminal put back, and the game ended by the signal.
// A terminal that has stopped reading is not waited for: what it has not
// read is dropped at once, as before.
[[noreturn]] void end_by_signal(device_clock::time_point by)
{
    device_close({}, presenter_stalled() ? device_now() : by);
    throw console_exit{1, {}};
}

// A game stopped together with the script that started it hands the
// terminal back without asking anything more: the shell has it, or takes it
// at once.
device_clock::time_point hand_back_at_once()
{
    pacing_stop_asking();
    return device_now() + hand_back_limit;
}

// Requests still out when the game stops would be answered to the shell;
// and once back, the game cannot tell which answers are for which. A game
// started by a script stops the script itself once it has handed the
// terminal back, as at Ctrl+Z: while its job still has the terminal it asks
// for the last answer as any game does.
void suspend()
{
    const bool still_ours = device_leads_its_job() || device_in_foreground();
    const device_clock::time_point by = still_ours ? pump_answers() : hand_back_at_once();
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
        follow_window(true, wanted);
    }
    if (news.resumed) {
        pacing_reset();
        follow_window(true, wanted);
    }
    if (news.resized)
        follow_window(false, wanted);
    if (news.input)
        read_keyboard();
    if (news.room)
        count_requests(presenter_room(), device_now());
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
        return !state.holding;
    }
    return true;
}

}  // namespace

void pump_reset()
{
    state = {};
    canvas_reset(device_utf8());
    pacing_forget_terminal();
    keyboard_reset();
    state.window = device_size();
    presenter_reset(state.window);
    if (window_too_small(state.window))
        hold(true);
}

// Every pass presents the picture first, whatever is drawn meanwhile: a
// flood of keys costs a picture and one difference a pass, never a queue
// that grows.
void pump(goal wanted, device_clock::time_point deadline)
{
    for (;;) {
        if (wanted == goal::line && !state.holding)
            line_editor_take_keys();
        present_picture();
        if (!state.holding && reached(wanted, deadline))
            return;
        if (state.holding && wanted == goal::window)
            quit_at_notice();
        if (state.input_ended) {
            if (wanted == goal::line) {
                line_editor_end_of_input();
                present_picture();
                return;
            }
            if (wanted != goal::time)
                leave_game();
        }

        // Held, even play listens to the keys, for a Ctrl+L.
        const bool for_input =
            (wanted != goal::time || state.holding) && !state.input_ended && !keyboard_full();
        device_clock::time_point until = picture_deadline();
        if (wanted == goal::time && !state.holding)
            until = std::min(until, deadline);
        if (for_input) {
            tell_keyboard_what_is_owed();
            until = std::min(until, keyboard_deadline());
        }
        take_news(device_wait(until, for_input, presenter_stalled()), wanted);
        if (for_input) {
            keyboard_decode(device_now());
            take_redraw_keys();
        }
    }
}

void pump_keys() { read_keyboard(); }

bool pump_input_ended() { return state.input_ended; }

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
    if (!presenter_ask_position())
        return by;
    wait_for_position_report(device_now(), by);
    return by;
}

void pump_clear()
{
    const picture& drawn = canvas_picture();
    if (drawn.any_dirty || drawn.blanked)
        present_picture();
    canvas_clear();
}

void pump_begin_play()
{
    canvas_end_fragment();
    state.drawing = text_kind::play;
}

void pump_end_play() { state.drawing = text_kind::running; }

text_kind pump_text_kind() { return state.drawing; }

bool pump_take_resume() { return std::exchange(state.resumed, false); }
