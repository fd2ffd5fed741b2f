#include "console/pacing.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using time_point = device_clock::time_point;
using duration = device_clock::duration;

// The screen may lag this much behind the game before frames are held back;
// once held, they flow again only when an answer shows the lag under half
// of it, so that a link that only just carries one held frame is not
// flooded with every frame again.
constexpr milliseconds lag_allowed{250};
constexpr milliseconds lag_to_resume{125};

// The link's own round trip is the quickest answer over this long: a route
// that has become slower is learned again within it.
constexpr seconds base_window{5};

// An answer counts as lost after twice the latest answer time, and never
// sooner than this.
constexpr milliseconds least_lost_after{1000};
constexpr std::size_t most_kept_lost = 8;

// A terminal that has not answered its first request in this long is one
// that never answers. Every way out waits for it this long at most from
// the first request, where one that has answered is waited for a round
// trip: Ctrl+C on a terminal that answers nothing should end the game at
// once, or near enough.
constexpr seconds first_answer_wait{1};

// What an answer may take beyond the latest one before it is given up on.
constexpr milliseconds answer_margin{100};

// Requests at most this often: a frame each at the fastest pace, but a
// flood of keys at a prompt brings no flood of answers.
constexpr milliseconds request_spacing{20};

struct answer_sample {
    time_point at;  // when the answer came
    duration took;  // since its request went
    bool measures_link;
};

// A request not answered yet. One given up as lost still takes the next
// answer that comes: a slow terminal's answers are late, not gone, and
// pairing them with later requests would make the link look quicker than
// it is.
struct request {
    time_point sent;
    bool lost;
    request_kind kind;
};

struct pacing_state {
    bool answers = false;  // the terminal has answered once
    bool asking = true;
    bool lost_since_reset = false;
    bool held = false;          // the latest answer came too late
    bool asking_again = false;  // an answer was given up on while frames were held
    std::optional<time_point> first_request;
    std::optional<time_point> last_request;
    std::deque<request> sent;           // oldest first: those given up, then those out
    std::deque<answer_sample> samples;  // the answers of the last few seconds
    duration base{};                    // the link's own round trip
    duration latest{};                  // what the latest answer took
};

pacing_state pacing;

duration lost_after() { return std::max<duration>(least_lost_after, 2 * pacing.latest); }

// The request still waited for, if one is.
const request* out()
{
    return !pacing.sent.empty() && !pacing.sent.back().lost ? &pacing.sent.back() : nullptr;
}

// How far behind the game the screen is at least, beyond the link's own
// round trip: the latest answer's delay, and the age of the request out.
bool lagging(time_point now)
{
    if (!pacing.answers)
        return false;
    if (pacing.held)
        return true;
    const request* waited = out();
    return waited && now - waited->sent - pacing.base > lag_allowed;
}

void judge_latest()
{
    pacing.held = pacing.latest - pacing.base > (pacing.held ? lag_to_resume : lag_allowed);
}

}  // namespace

void pacing_forget_terminal() { pacing = {}; }

void pacing_reset()
{
    pacing.sent.clear();
    pacing.last_request.reset();
    pacing.asking = true;
    pacing.asking_again = false;
    pacing.lost_since_reset = false;
}

void pacing_stop_asking() { pacing.asking = false; }

bool pacing_wants_request(time_point now)
{
    return pacing.asking && !out() && (!pacing.last_request || now - *pacing.last_request >= request_spacing);
}

// A request finds the link empty only when every earlier one has been
// answered; otherwise what they were sent with still lies ahead of it.
void pacing_request_sent(time_point now, request_kind kind)
{
    if (kind == request_kind::alone && !pacing.sent.empty())
        kind = request_kind::after_held_frame;
    pacing.sent.push_back({now, false, kind});
    pacing.last_request = now;
    if (!pacing.first_request)
        pacing.first_request = now;
}

// Answers all look alike, so each one answers the oldest request; one that
// comes after its request was given up is dropped.
void pacing_answered(int count, time_point now)
{
    if (count <= 0)
        return;
    const auto answered = std::min(pacing.sent.size(), static_cast<std::size_t>(count));
    if (answered == 0)
        return;
    for (std::size_t n = 0; n < answered; ++n) {
        const request& asked = pacing.sent[n];
        const duration took = now - asked.sent;
        pacing.samples.push_back(
            {now, took, asked.kind == request_kind::after_frame || asked.kind == request_kind::alone});
        if (asked.kind != request_kind::alone || !pacing.answers)
            pacing.latest = took;
    }
    pacing.sent.erase(pacing.sent.begin(), pacing.sent.begin() + static_cast<std::ptrdiff_t>(answered));
    // Across a stretch without answers the last base stands: only a new
    // answer retires the old ones.
    while (now - pacing.samples.front().at > base_window)
        pacing.samples.pop_front();
    std::optional<duration> base;
    for (const answer_sample& sample : pacing.samples)
        if (sample.measures_link)
            base = std::min(base.value_or(sample.took), sample.took);
    // The first answers may all have come after frames; the quickest of
    // them is the best guess until one measures the link alone.
    if (!pacing.answers || base)
        pacing.base = base.value_or(pacing.latest);
    pacing.answers = true;
    if (!out())
        pacing.asking_again = false;
    judge_latest();
}

void pacing_forget_lost(time_point now)
{
    const request* waited = out();
    if (!waited || now - waited->sent < lost_after())
        return;
    if (pacing.answers) {
        pacing.held = true;
        pacing.asking_again = waited->kind != request_kind::again;
    }
    // Those given up may still be answered in their turn; a few are kept
    // so, and each loss doubles the wait for the next.
    while (pacing.sent.size() > most_kept_lost)
        pacing.sent.pop_front();
    for (request& given_up : pacing.sent)
        given_up.lost = true;
    pacing.lost_since_reset = true;
}

bool pacing_holding(time_point now) { return lagging(now); }

bool pacing_may_send(time_point now)
{
    return !lagging(now) || (pacing_wants_request(now) && !pacing.asking_again);
}

time_point pacing_deadline()
{
    if (const request* waited = out())
        return waited->sent + lost_after();
    if (pacing.answers && pacing.asking && pacing.last_request)
        return *pacing.last_request + request_spacing;
    return time_point::max();
}

bool pacing_answers() { return pacing.answers; }

bool pacing_never_answers(time_point now)
{
    return !pacing.answers && (!pacing.first_request || now - *pacing.first_request >= first_answer_wait);
}

bool pacing_awaits_answers() { return !pacing.sent.empty() || pacing.lost_since_reset; }

time_point pacing_answer_due(time_point sent)
{
    if (!pacing.answers)
        return pacing.first_request.value_or(sent) + first_answer_wait;
    // What is still in the buffers ahead of it adds to the latest time.
    duration took = pacing.latest;
    if (!pacing.sent.empty())
        took = std::max(took, sent - pacing.sent.front().sent);
    return sent + took + answer_margin;
}

time_point pacing_owed_until()
{
    if (!pacing.answers || pacing.sent.empty())
        return time_point::min();
    return pacing.sent.front().sent + pacing.latest + answer_margin;
}
