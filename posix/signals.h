#pragma once

#include <signal.h>

#include <algorithm>
#include <iterator>

// The signals the game meets, as this system defines them. Names differ from
// one system to the next, so each is taken only where it exists, and one
// that this system ignores by default is left out: the game must not end on
// a signal that would not have ended it.

// Whose default action ends the program, real-time ones aside (see below).
inline constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
// Ends a program on Linux; the BSDs and macOS ignore it.
#if defined(SIGIO) && !(defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) ||                 \
                        defined(__OpenBSD__) || defined(__DragonFly__))
    SIGIO,
#endif
};

// Raised by the failing program itself, for an instruction that cannot go
// on or an abort. Held or ignored they still come, so they are always let
// through and always handled.
inline constexpr int fault_signals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

inline bool is_fault_signal(int number)
{
    return std::find(std::begin(fault_signals), std::end(fault_signals), number) != std::end(fault_signals);
}

// One past the highest signal number, for tables indexed by signal. The
// real-time signals may lie beyond NSIG (FreeBSD's run from 65 to 126), and
// glibc and musl only tell SIGRTMAX at run time, below their fixed bound.
#if defined(__SIGRTMAX)
inline constexpr int signal_table_size = std::max(NSIG, __SIGRTMAX + 1);
#elif defined(SIGRTMAX) && defined(__FreeBSD__)
inline constexpr int signal_table_size = std::max(NSIG, SIGRTMAX + 1);
#elif defined(_NSIG)
inline constexpr int signal_table_size = std::max(NSIG, _NSIG);
#else
inline constexpr int signal_table_size = NSIG;
#endif

// Calls `act` with each real-time signal, all of which end the program by
// default; none where the system has no real-time range (macOS).
template <typename Act> void for_each_realtime_signal(Act act)
{
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int number = SIGRTMIN; number <= SIGRTMAX && number < signal_table_size; ++number)
        act(number);
#else
    (void)act;
#endif
}
