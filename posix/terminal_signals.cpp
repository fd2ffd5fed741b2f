#include "posix/terminal_signals.h"

#include "console/device.h"
#include "console/escapes.h"
#include "posix/io.h"
#include "posix/ready.h"
#include "posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace {

struct restore_target {
    int output_fd = -1;
    termios modes{};
    termios raw{};  // the game's own modes
};

restore_target target;
volatile sig_atomic_t terminal_held = 0;

// Counted by the handlers, compared by signals_take, so none is lost.
volatile sig_atomic_t resizes = 0;
volatile sig_atomic_t continues = 0;
volatile sig_atomic_t suspends = 0;
// The signal that asked the game to end, once one has; 0 before.
volatile sig_atomic_t ending_asked = 0;
timespec ending_asked_at{};  // by the monotonic clock
// The signal that asked for the latest stop, with which the job stops.
volatile sig_atomic_t stop_asked = SIGTSTP;
bool ending_seen = false;
struct seen_counts {
    sig_atomic_t resizes = 0;
    sig_atomic_t continues = 0;
    sig_atomic_t suspends = 0;
};
seen_counts seen;

int wake_pipe[2] = {-1, -1};  // a handler writes a byte so that the wait wakes

struct sigaction previous_actions[signal_table_size];
bool installed[signal_table_size];

// Room for a handler when the stack itself has overflowed.
alignas(16) char alternate_stack[64 * 1024];
bool own_alternate_stack = false;

void nudge()
{
    const int saved_errno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

void on_resize(int)
{
    resizes = resizes + 1;
    nudge();
}

void on_continue(int)
{
    continues = continues + 1;
    nudge();
}

void ask_stop(int number)
{
    stop_asked = number;
    suspends = suspends + 1;
    nudge();
}

void on_suspend(int number) { ask_stop(number); }

// Stops the game as the signal's default would, and once it is continued
// handles the signal again.
void stop_as_by_default(int number)
{
    const int saved_errno = errno;
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    struct sigaction own {};
    sigaction(number, &by_default, &own);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    raise(number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the stop takes effect here
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(number, &own, nullptr);
    errno = saved_errno;
}

// SIGTTIN and SIGTTOU come from the kernel when the game, in the
// background, reads the terminal or sets its modes: it stops as it always
// has. Sent by someone (kill -TTOU), one is a stop asked for, as Ctrl+Z
// is: the answers read and the terminal put back first, so that none of
// them is left for the shell.
void on_terminal_stop(int number, siginfo_t* info, void*)
{
    if (info && info->si_code == SI_USER && terminal_held) {
        ask_stop(number);
        return;
    }
    stop_as_by_default(number);
}

timespec monotonic_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

std::chrono::nanoseconds since(const timespec& then)
{
    const timespec now = monotonic_now();
    return std::chrono::seconds{now.tv_sec - then.tv_sec} +
           std::chrono::nanoseconds{now.tv_nsec - then.tv_nsec};
}

// Puts the terminal back, then lets the signal do what it did before the
// game, the default where the game found it ignored. Whether it was sent or
// is a fault of the game's own, it is raised again: no system tells the two
// apart the same way. Every signal is blocked while this handler runs, the
// one raised here too, so a fault as much as a sent signal ends the game
// when the handler returns, before the faulting instruction runs again.
void on_ending_signal(int number)
{
    put_terminal_back({});
    struct sigaction before = previous_actions[number];
    if (before.sa_handler == SIG_IGN)
        before.sa_handler = SIG_DFL;
    sigaction(number, &before, nullptr);
    raise(number);
}

// Ctrl+C, Ctrl+\, SIGTERM and SIGHUP end the game by the normal way out,
// which waits for the answers the terminal owes, so none reaches the shell;
// a terminal that has hung up is not waited for. Players press Ctrl+C
// twice: another one while the terminal is handed back changes nothing, as
// that takes a few seconds at most. One that comes later still, or while
// the terminal is not the game's, ends it at once.
void on_ending_request(int number)
{
    if (!terminal_held) {
        on_ending_signal(number);
        return;
    }
    if (ending_asked == 0) {
        ending_asked_at = monotonic_now();
        std::atomic_signal_fence(std::memory_order_release);
        ending_asked = number;
    }
    else if (since(ending_asked_at) >= hand_back_limit) {
        on_ending_signal(number);
        return;
    }
    nudge();
}

bool asks_to_end(int number)
{
    return number == SIGINT || number == SIGTERM || number == SIGQUIT || number == SIGHUP;
}

void install(int number, const struct sigaction& action, bool keep_ignored)
{
    if (number <= 0 || number >= signal_table_size)
        return;
    sigaction(number, nullptr, &previous_actions[number]);
    if (keep_ignored && previous_actions[number].sa_handler == SIG_IGN)
        return;
    sigaction(number, &action, nullptr);
    installed[number] = true;
}

void install_flag_handler(int number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Ignored at start (a shell without job control): Ctrl+Z stays ignored.
    install(number, action, number == SIGTSTP);
}

void use_alternate_stack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    stack_t ours{};
    ours.ss_sp = alternate_stack;
    ours.ss_size = sizeof alternate_stack;
    own_alternate_stack = sigaltstack(&ours, nullptr) == 0;
}

void open_wake_pipe()
{
    if (pipe(wake_pipe) != 0)
        return;
    for (int end : wake_pipe) {
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace

void signals_install(int output_fd, const termios& modes_before)
{
    target = {output_fd, modes_before, modes_before};
    terminal_held = 0;
    ending_asked = 0;
    stop_asked = SIGTSTP;
    ending_seen = false;
    seen = {resizes, continues, suspends};
    open_wake_pipe();
    use_alternate_stack();

    struct sigaction ending {};
    ending.sa_handler = on_ending_signal;
    sigfillset(&ending.sa_mask);
    ending.sa_flags = SA_ONSTACK;
    struct sigaction asked = ending;
    asked.sa_handler = on_ending_request;
    // The same signal again while the handler runs must still end the game.
    sigdelset(&asked.sa_mask, SIGINT);
    sigdelset(&asked.sa_mask, SIGTERM);
    sigdelset(&asked.sa_mask, SIGQUIT);
    sigdelset(&asked.sa_mask, SIGHUP);
    asked.sa_flags = SA_ONSTACK | SA_NODEFER;
    for (int number : ending_signals)
        install(number, asks_to_end(number) ? asked : ending, !is_fault_signal(number));
    for_each_realtime_signal([&](int number) { install(number, ending, true); });

    install_flag_handler(SIGWINCH, on_resize);
    install_flag_handler(SIGCONT, on_continue);
    install_flag_handler(SIGTSTP, on_suspend);
    struct sigaction terminal_stop {};
    terminal_stop.sa_sigaction = on_terminal_stop;
    sigemptyset(&terminal_stop.sa_mask);
    terminal_stop.sa_flags = SA_SIGINFO | SA_RESTART;
    install(SIGTTIN, terminal_stop, true);
    install(SIGTTOU, terminal_stop, true);

    // A save that outgrows the player's file-size limit fails with a message
    // instead of killing the game in the middle of a write.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    install(SIGXFSZ, ignore, false);
}

void signals_remove()
{
    for (int number = 1; number < signal_table_size; ++number)
        if (installed[number]) {
            sigaction(number, &previous_actions[number], nullptr);
            installed[number] = false;
        }
    if (own_alternate_stack) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        own_alternate_stack = false;
    }
    for (int& end : wake_pipe) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

void signals_terminal_taken(const termios& raw)
{
    target.raw = raw;
    terminal_held = 1;
}

namespace {

bool same_modes(const termios& a, const termios& b)
{
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag)
        return false;
    for (std::size_t n = 0; n < NCCS; ++n)
        if (a.c_cc[n] != b.c_cc[n])
            return false;
    return true;
}

// The game's job holds the terminal: the keys typed are for the game.
bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

}  // namespace

// The modes go back last: a signal that comes meanwhile does all of this
// again from its handler, and leaving the screen twice does no harm. A game
// started by a script stops with it, and the shell may have taken the
// terminal back already: SIGTTOU is held off, as shells hold it, so that
// putting the terminal back never stops the game halfway; the keys typed
// at the shell's prompt stay; and the shell's own modes stay.
void put_terminal_back(std::string_view farewell, std::chrono::milliseconds patience)
{
    if (!terminal_held)
        return;
    const int saved_errno = errno;
    sigset_t hold_ttou;
    sigset_t before;
    sigemptyset(&hold_ttou);
    sigaddset(&hold_ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &hold_ttou, &before);
    // The leave sequence and the farewell, as the terminal takes them, for up
    // to `patience`.
    const write_plan patient{.offset = {}, .deadline = std::chrono::steady_clock::now() + patience};
    if (patience.count() <= 0 || !write_all(target.output_fd, leave_game_screen, patient) ||
        !write_all(target.output_fd, farewell, patient)) {
        // A Linux terminal keeps some 4 KB for its reader even so; the CAN
        // that begins the leave sequence ends any sequence cut short there.
        tcflush(target.output_fd, TCOFLUSH);
        if (write_all(target.output_fd, leave_game_screen))
            write_all(target.output_fd, farewell);
    }
    if (in_foreground())
        tcflush(STDIN_FILENO, TCIFLUSH);
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) == 0 && same_modes(now, target.raw))
        tcsetattr(STDIN_FILENO, TCSANOW, &target.modes);
    terminal_held = 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved_errno;
}

bool signals_in_foreground() { return in_foreground(); }

int signals_wake_fd() { return wake_pipe[0]; }

signal_news signals_take()
{
    char bytes[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
    const seen_counts now{resizes, continues, suspends};
    const signal_news news{now.resizes != seen.resizes, now.continues != seen.continues,
                           now.suspends != seen.suspends, ending_asked != 0 && !ending_seen};
    seen = now;
    ending_seen = ending_seen || news.ending;
    return news;
}

bool signals_leaving() { return suspends != seen.suspends || ending_asked != 0; }

bool signals_stops() { return installed[SIGTSTP]; }

void signals_stop_typed() { ask_stop(SIGTSTP); }

void signals_end_as_asked()
{
    const int number = ending_asked;
    if (number == 0)
        return;
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(number, &by_default, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
}

void signals_stop()
{
    const int number = stop_asked;
    stop_asked = SIGTSTP;
    struct sigaction stop {};
    struct sigaction own {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(number, &stop, &own);
    // The whole job stops, as at Ctrl+Z typed at the terminal, by the signal
    // that asked, so that the shell tells the stop as it would have: a
    // script that started the game stops with it, and so its shell learns of
    // the stop and can bring the job back. The game stops here until
    // continued; an orphaned process group is not stopped.
    kill(0, number);
    sigaction(number, &own, nullptr);
}
