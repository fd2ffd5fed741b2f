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
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGABRT, SIGBUS,  SIGFPE,
    SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGTRAP
    SIGTRAP,
#endif
#ifdef SIGXCPU
    SIGXCPU,
#endif
#ifdef SIGVTALRM
    SIGVTALRM,
#endif
#ifdef SIGPROF
    SIGPROF,
#endif
#ifdef SIGSYS
    SIGSYS,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
// These end a program on Linux only: macOS and the BSDs ignore SIGIO, and
// NetBSD SIGPWR.
#ifdef __linux__
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#endif
};

// Raised by the failing program itself, for an instruction that cannot go
// on or an abort. Held or ignored they still come, so they are always let
// through and always handled.
inline constexpr int fault_signals[] = {
    SIGILL,  SIGABRT, SIGBUS, SIGFPE, SIGSEGV,
#ifdef SIGTRAP
    SIGTRAP,
#endif
#ifdef SIGSYS
    SIGSYS,
#endif
};

inline bool is_fault_signal(int number)
{
    return std::find(std::begin(fault_signals), std::end(fault_signals), number) != std::end(fault_signals);
}

// One past the highest signal number, for tables indexed by signal. The
// real-time signals may lie beyond NSIG (FreeBSD's run from 65 to 126), and
// glibc and musl only tell SIGRTMAX at run time, below their fixed bound.
#if defined(__SIGRTMAX)
inline constexpr int signal_table_size = std::max(NSIG, __SIGRTMAX + 1);
#elif defined(SIGRTMAX) && (defined(__FreeBSD__) || defined(__DragonFly__) || defined(__NetBSD__))
inline constexpr int signal_table_size = std::max(NSIG, SIGRTMAX + 1);
#elif defined(_NSIG)
inline constexpr int signal_table_size = std::max(NSIG, _NSIG);
#else
inline constexpr int signal_table_size = NSIG;
#endif

// Calls `act` with each real-time signal, all of which end the program by
// default; none where the system has no real-time range (macOS, OpenBSD).
template <typename Act> void for_each_realtime_signal(Act act)
{
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int number = SIGRTMIN; number <= SIGRTMAX && number < signal_table_size; ++number)
        act(number);
#else
    (void)act;
#endif
}
