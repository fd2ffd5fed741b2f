#include "console/pump.h"

#include "console/console_exit.h"
#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/pacing.h"
#include "console/picture.h"
#include "console/presenter.h"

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
    bool status_answered = false;
};

// The terminal has at most a second to answer before the game hands it
// back: a lost answer must not keep the player waiting.
constexpr std::chrono::milliseconds answer_wait{1000};

pump_state state;

constexpr typed_key redraw_key{key_kind::plain, 12};  // Ctrl+L

bool too_small(window_size window) { return window.columns < SCREEN_COLUMNS || window.rows < SCREEN_ROWS; }

void count_requests(const presented& done, device_clock::time_point now)
{
    for (int request = 0; request < done.requests; ++request)
        pacing_request_sent(now);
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

// Keys and the terminal's answers.
void read_keyboard()
{
    if (!keyboard_read())
        state.input_ended = true;
    take_redraw_keys();
    const terminal_answers answers = keyboard_take_answers();
    pacing_answered(answers.attributes, device_now());
    state.status_answered = state.status_answered || answers.status > 0;
}

// What stands in place of the picture while the window is too small.
void show_notice()
{
    const std::string size = std::to_string(state.window.columns) + 'x' + std::to_string(state.window.rows);
    presenter_notice(
        "Glyphstorm needs a window of at least " + std::to_string(SCREEN_COLUMNS) + 'x' +
        std::to_string(SCREEN_ROWS) + "; this one is " + size + ".\n" +
        (state.quit_offered ? "Enlarge it to go on, or press q to quit." : "Enlarge it to go on."));
}

// The picture goes when nothing holds it: no notice stands, the terminal
// has taken the last one, and it does not lag too far. A repaint asked for
// waits for the same, so that it costs a lagging terminal one frame.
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
    if (!pacing_may_send(now))
        return;
    if (std::exchange(state.redraw_asked, false))
        presenter_repaint(state.window);
    count_requests(present(canvas_to_present(), pacing_wants_request(now)), now);
}

// When a picture held back by the pacing goes anyway; far off when none is.
device_clock::time_point picture_deadline()
{
    const picture& drawn = canvas_picture();
    const bool waiting =
        !state.holding && !presenter_stalled() && (drawn.any_dirty || drawn.blanked || state.redraw_asked);
    return waiting ? pacing_deadline() : device_clock::time_point::max();
}

// The hold: below 80x25 nothing but a notice shows, and the game draws on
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
    if (too_small(window)) {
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
    if (too_small(state.window))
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
        if (for_input)
            until = std::min(until, keyboard_deadline());
        take_news(device_wait(until, for_input, presenter_stalled()), wanted);
        if (for_input) {
            keyboard_decode(device_now());
            take_redraw_keys();
        }
    }
}

void pump_keys() { read_keyboard(); }

bool pump_input_ended() { return state.input_ended; }

// The answer to a last request for the terminal's status comes after every
// other it owes. A Ctrl+Z typed at the terminal drops the answers that were
// on their way with the rest of what was typed, so counting them could only
// wait out the second.
void pump_answers()
{
    pacing_forget_lost(device_now());
    if (!pacing_awaits_answers())
        return;
    state.status_answered = false;
    presenter_ask_status();
    const device_clock::time_point deadline = device_now() + answer_wait;
    while (!state.status_answered && !state.input_ended && !keyboard_full() && device_now() < deadline) {
        if (device_wait(deadline, true, false).input)
            read_keyboard();
    }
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
