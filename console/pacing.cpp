#include "console/pacing.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace {

using std::chrono::milliseconds;

// Frames go while the screen is less than this behind, so a link with a
// long round trip still gets every frame.
constexpr milliseconds lag_allowed{250};

// An answer this late is taken as lost, so a lost one costs a second.
constexpr milliseconds answer_lost{1000};

// Requests at most this often while the terminal answers: a frame each at
// the fastest pace, but a flood of keys at a prompt brings no flood of
// answers. A terminal that has never answered gets one a second.
constexpr milliseconds request_spacing{20};
constexpr milliseconds request_spacing_unanswered{1000};

struct pacing_state {
    bool answers = false;                       // the terminal has answered once
    std::deque<device_clock::time_point> sent;  // requests not answered yet, oldest first
    std::optional<device_clock::time_point> last_request;
};

pacing_state pacing;

}  // namespace

void pacing_reset()
{
    pacing.sent.clear();
    pacing.last_request.reset();
}

void pacing_forget_terminal() { pacing = {}; }

bool pacing_wants_request(device_clock::time_point now)
{
    const milliseconds spacing = pacing.answers ? request_spacing : request_spacing_unanswered;
    return !pacing.last_request || now - *pacing.last_request >= spacing;
}

void pacing_request_sent(device_clock::time_point now)
{
    pacing.sent.push_back(now);
    pacing.last_request = now;
}

// Answers all look alike, so each one answers the oldest request; one that
// comes after its request was given up is dropped.
void pacing_answered(int count)
{
    if (count <= 0)
        return;
    pacing.answers = true;
    const auto answered = std::min(pacing.sent.size(), static_cast<std::size_t>(count));
    pacing.sent.erase(pacing.sent.begin(), pacing.sent.begin() + static_cast<std::ptrdiff_t>(answered));
}

bool pacing_may_send(device_clock::time_point now)
{
    if (!pacing.answers || pacing.sent.empty())
        return true;
    const auto lag = now - pacing.sent.front();
    if (lag < lag_allowed)
        return true;
    if (lag < answer_lost)
        return false;
    pacing.sent.clear();
    return true;
}

device_clock::time_point pacing_deadline()
{
    if (!pacing.answers || pacing.sent.empty())
        return device_clock::time_point::max();
    return pacing.sent.front() + answer_lost;
}

bool pacing_awaits_answers() { return pacing.answers && !pacing.sent.empty(); }
