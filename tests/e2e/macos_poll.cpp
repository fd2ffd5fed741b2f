// Preloaded into the game (LD_PRELOAD) so that poll() and ppoll() treat a
// terminal as macOS's do: they answer POLLNVAL for it, at once, and watch
// only the other descriptors. A game that waits with poll() cannot play
// under it.

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

namespace {

template <typename Function> Function* next_definition(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

bool is_terminal(int file)
{
    const int saved_errno = errno;
    const bool terminal = file >= 0 && isatty(file);
    errno = saved_errno;
    return terminal;
}

// The terminals among `watched`, by place, each hidden from the real call
// behind -1, which poll() passes over; -1 in the places of the others.
std::vector<int> hide_terminals(pollfd* watched, nfds_t count)
{
    std::vector<int> terminals(count, -1);
    for (nfds_t n = 0; n < count; ++n)
        if (is_terminal(watched[n].fd)) {
            terminals[n] = watched[n].fd;
            watched[n].fd = -1;
        }
    return terminals;
}

bool any_terminal(const std::vector<int>& terminals)
{
    return std::any_of(terminals.begin(), terminals.end(), [](int file) { return file >= 0; });
}

// Brings the terminals back, marked POLLNVAL; the count of descriptors with
// news, or the real call's failure.
int refuse_terminals(pollfd* watched, const std::vector<int>& terminals, int answer)
{
    if (answer < 0)
        return answer;
    int with_news = 0;
    for (std::size_t n = 0; n < terminals.size(); ++n) {
        if (terminals[n] >= 0) {
            watched[n].fd = terminals[n];
            watched[n].revents = POLLNVAL;
        }
        if (watched[n].revents != 0)
            ++with_news;
    }
    return with_news;
}

}  // namespace

int poll(pollfd* watched, nfds_t count, int timeout)
{
    static auto* const real = next_definition<int(pollfd*, nfds_t, int)>("poll");
    const std::vector<int> terminals = hide_terminals(watched, count);
    if (!any_terminal(terminals))
        return real(watched, count, timeout);
    return refuse_terminals(watched, terminals, real(watched, count, 0));
}

int ppoll(pollfd* watched, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    static auto* const real =
        next_definition<int(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    const std::vector<int> terminals = hide_terminals(watched, count);
    if (!any_terminal(terminals))
        return real(watched, count, timeout, mask);
    const timespec at_once{};
    return refuse_terminals(watched, terminals, real(watched, count, &at_once, mask));
}
