#include "console/pacing.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace {

using std::chrono::milliseconds;

// Frames go while the screen is less than this behind, so a link with a
// long round trip still gets every frame.
constexpr milliseconds lag_allowed{250};

// A terminal whose last answer took longer reads more slowly than frames
// come: it gets one at a time, each carrying every change since the one
// before, and twice as many in flight after each answer that comes in time,
// up to as many as the lag allows.
constexpr std::size_t open_window = 64;

// Answers taken as lost: a request out this long, with no answer at all for
// as long, so a lost one costs a second. A slow terminal that still answers
// is only late; forgetting its requests would pair its answers with later
// ones.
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
    std::size_t window = open_window;  // requests that may be out at once
    std::optional<device_clock::time_point> last_answer;
};

pacing_state pacing;

// When the answers out count as lost.
device_clock::time_point lost_at()
{
    device_clock::time_point since = pacing.sent.front();
    if (pacing.last_answer)
        since = std::max(since, *pacing.last_answer);
    return since + answer_lost;
}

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
void pacing_answered(int count, device_clock::time_point now)
{
    if (count <= 0)
        return;
    pacing.answers = true;
    pacing.last_answer = now;
    const auto answered = std::min(pacing.sent.size(), static_cast<std::size_t>(count));
    if (answered == 0)
        return;
    const bool in_time = now - pacing.sent[answered - 1] < lag_allowed;
    pacing.window = in_time ? std::min(pacing.window * 2, open_window) : 1;
    pacing.sent.erase(pacing.sent.begin(), pacing.sent.begin() + static_cast<std::ptrdiff_t>(answered));
}

void pacing_forget_lost(device_clock::time_point now)
{
    if (pacing.answers && !pacing.sent.empty() && now >= lost_at())
        pacing.sent.clear();
}

bool pacing_may_send(device_clock::time_point now)
{
    if (!pacing.answers || pacing.sent.empty() || now >= lost_at())
        return true;
    return now - pacing.sent.front() < lag_allowed && pacing.sent.size() < pacing.window;
}

device_clock::time_point pacing_deadline()
{
    if (!pacing.answers || pacing.sent.empty())
        return device_clock::time_point::max();
    return lost_at();
}

bool pacing_awaits_answers() { return pacing.answers && !pacing.sent.empty(); }
