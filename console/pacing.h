#pragma once

#include "console/device.h"

// How far behind the terminal is, told by its own answers. Output carries
// now and then a request for the terminal's attributes, which every
// VT100-like terminal answers once it has read everything before it; the
// age of the oldest request not answered yet is how far the screen lags,
// whatever buffers lie on the way. Pure: the times come in as arguments.

// A terminal not heard from yet.
void pacing_forget_terminal();

// After a stop or a resume: no request is outstanding any more, and the next
// write asks again.
void pacing_reset();

// Whether the next write to the terminal should end with a request: at
// most a few a second while the terminal answers, one a second while it
// has never answered.
bool pacing_wants_request(device_clock::time_point now);

// A request has reached the terminal.
void pacing_request_sent(device_clock::time_point now);

// The terminal has answered `count` requests, the last of them at `now`.
void pacing_answered(int count, device_clock::time_point now);

// Forgets the requests whose answers are so late by `now` that they count
// as lost.
void pacing_forget_lost(device_clock::time_point now);

// Whether new output may go now: not while the terminal lags, nor, once it
// has fallen behind, while a request is out; unless the answers are so
// late that they count as lost.
bool pacing_may_send(device_clock::time_point now);

// When output held back by pacing_may_send may go anyway; far off when
// nothing holds it.
device_clock::time_point pacing_deadline();

// The terminal answers, and some requests are still out: their answers
// must not reach the shell.
bool pacing_awaits_answers();
