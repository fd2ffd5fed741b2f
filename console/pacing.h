#pragma once

#include "console/device.h"

// How far behind the terminal is, told by its own answers. Output carries
// now and then a request for the terminal's attributes, which every
// VT100-like terminal answers once it has read everything before it. The
// quickest answer of the last few seconds is the link's own round trip;
// what an answer takes beyond it is time spent in buffers on the way, which
// is what the screen lags. Pure: the times come in as arguments, and the
// queries change nothing.

// A terminal not heard from yet.
void pacing_forget_terminal();

// After a stop or a resume: no request is outstanding any more, and the
// next write may ask again.
void pacing_reset();

// From now until pacing_reset no request goes: the game is about to hand
// the terminal back, and every request would be an answer owed.
void pacing_stop_asking();

// Whether the next write should end with a request: one is out at a time,
// so at most one answer is ever on its way.
bool pacing_wants_request(device_clock::time_point now);

// Where a request stands in what goes to the terminal, and so what its
// answer times.
enum class request_kind {
    after_frame,       // the link's round trip, and how far the screen lags
    alone,             // nothing waits ahead of it: the link's round trip only
    after_held_frame,  // a frame of changes merged while frames were held back: the lag only
    again,             // asked again alone after an answer given up on: the lag only
};

// A request has reached the terminal.
void pacing_request_sent(device_clock::time_point now, request_kind kind = request_kind::after_frame);

// The terminal has answered `count` requests, the last of them at `now`.
void pacing_answered(int count, device_clock::time_point now);

// Forgets the requests whose answers are so late that they count as lost:
// twice the latest answer time, and at least a second.
void pacing_forget_lost(device_clock::time_point now);

// The screen lags by more than a quarter of a second beyond the link's own
// round trip: frames are held back.
bool pacing_holding(device_clock::time_point now);

// Whether a frame may go now: always, unless pacing holds frames back; then
// one goes with each answer, carrying requests, so the screen creeps on
// while the link drains. After an answer given up on, none goes until the
// next answer: the terminal is asked again with a request alone.
bool pacing_may_send(device_clock::time_point now);

// When pacing_may_send or pacing_forget_lost may change its mind; far off
// when nothing waits.
device_clock::time_point pacing_deadline();

// The terminal has answered at least once.
bool pacing_answers();

// A terminal not asked yet, or that has had 1 s to answer its first
// request and has not.
bool pacing_never_answers(device_clock::time_point now);

// Requests are out, or were given up as lost since the last reset: their
// answers may still come.
bool pacing_awaits_answers();

// When the answer to a request sent at `sent` is due, with a margin: the
// latest answer time, or longer while older requests are out; for a
// terminal not heard from yet, 1 s after its first request.
device_clock::time_point pacing_answer_due(device_clock::time_point sent);

// When the answer to the oldest request out is due; far in the past when
// none is out or the terminal has never answered.
device_clock::time_point pacing_owed_until();
