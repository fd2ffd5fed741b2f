// Preloaded into the game (LD_PRELOAD) to make it fail as a program does
// by its own fault, not by a signal sent from outside: the first select()
// that waits for a time, which is a wait between two ticks of play, commits
// the fault that GLYPHSTORM_TEST_FAULT names.

#include <dlfcn.h>
#include <sys/select.h>

#include <cstdlib>
#include <cstring>

namespace {

int* volatile nowhere = nullptr;
volatile bool go_deeper = true;

// Each call keeps a frame of its own, so the stack runs out.
[[gnu::noinline]] int descend(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!go_deeper)
        return frame[0];
    return descend(depth + 1) + frame[0];
}

void commit_fault(const char* fault)
{
    if (std::strcmp(fault, "null_pointer") == 0)
        *nowhere = 1;
    else if (std::strcmp(fault, "stack_overflow") == 0)
        descend(0);
    else if (std::strcmp(fault, "abort") == 0)
        std::abort();
}

}  // namespace

int select(int bound, fd_set* readable, fd_set* writable, fd_set* errors, timeval* timeout)
{
    static auto* const real =
        reinterpret_cast<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)>(dlsym(RTLD_NEXT, "select"));
    const char* fault = std::getenv("GLYPHSTORM_TEST_FAULT");
    if (fault && timeout && (timeout->tv_sec != 0 || timeout->tv_usec != 0))
        commit_fault(fault);
    return real(bound, readable, writable, errors, timeout);
}
