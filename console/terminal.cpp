#include "console/device.h"
#include "console/terminfo.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

constexpr std::string_view enter_sequence = "\x1b[?1049h";
// Attributes back to normal, the shell's screen back, cursor shown. The
// cursor comes last: leaving the alternate screen restores the cursor saved
// on entering it, and some terminals count its visibility in that.
constexpr std::string_view restore_sequence = "\x1b[0m\x1b[?1049l\x1b[?25h";

enum : int { mode_off, mode_raw, mode_lines };

bool opened = false;
bool modes_saved = false;
termios saved_modes;  // as the terminal was before the game first touched it
termios raw_modes;
termios line_modes;
bool terminal_gone = false;  // output failed: nobody is at the terminal any more

// Shared with the signal handlers.
volatile sig_atomic_t active_mode = mode_off;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t suspended = 0;  // handed back for a stop; the next continue takes it again
int wake_pipe[2] = {-1, -1};          // a handler writes a byte so that poll wakes

// Async-signal-safe: write and nothing else.
void write_all(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (sent > 0)
            done += static_cast<std::size_t>(sent);
        else if (sent < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

// The restore shared by device_close and the handlers: write and tcsetattr
// only. Flushing throws away keys typed for the game, so they do not land in
// the shell.
void put_terminal_back()
{
    if (active_mode == mode_off)
        return;
    write_all(restore_sequence);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_modes);
}

void take_modes()
{
    tcsetattr(STDIN_FILENO, TCSADRAIN, active_mode == mode_lines ? &line_modes : &raw_modes);
}

void take_terminal()
{
    take_modes();
    write_all(enter_sequence);
}

void nudge()
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
}

struct handled_signal {
    int number;
    void (*handler)(int);
};

void on_fatal_signal(int number);
void on_suspend(int number);
void on_continue(int number);
void on_resize(int number);

const handled_signal handled_signals[] = {
    {SIGINT, on_fatal_signal},  {SIGTERM, on_fatal_signal}, {SIGHUP, on_fatal_signal},
    {SIGQUIT, on_fatal_signal}, {SIGSEGV, on_fatal_signal}, {SIGBUS, on_fatal_signal},
    {SIGFPE, on_fatal_signal},  {SIGILL, on_fatal_signal},  {SIGABRT, on_fatal_signal},
    {SIGTSTP, on_suspend},      {SIGCONT, on_continue},     {SIGWINCH, on_resize},
    {SIGPIPE, SIG_IGN},
};
struct sigaction previous_actions[std::size(handled_signals)];

// Ignored at start (nohup, a background job of a shell without job control):
// these stay ignored.
bool keeps_ignored(int number)
{
    return number == SIGINT || number == SIGTERM || number == SIGQUIT || number == SIGHUP ||
           number == SIGTSTP;
}

// The signals whose handlers touch the terminal: held back while a frame is
// written, so no escape sequence is cut in half.
sigset_t held_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH})
        sigaddset(&set, number);
    return set;
}

struct signals_held {
    sigset_t before;
    signals_held()
    {
        const sigset_t held = held_signals();
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};

const struct sigaction* previous_action(int number)
{
    for (std::size_t n = 0; n < std::size(handled_signals); ++n)
        if (handled_signals[n].number == number)
            return &previous_actions[n];
    return nullptr;
}

// Puts the terminal back, then lets the signal do what it did before the
// game, so the exit status still tells of it. The signal is blocked while
// this runs, so the raise takes effect on return.
void on_fatal_signal(int number)
{
    put_terminal_back();
    active_mode = mode_off;
    // Only crash signals get here while ignored; ignoring one again would
    // repeat the fault for ever.
    struct sigaction before = *previous_action(number);
    if (before.sa_handler == SIG_IGN)
        before.sa_handler = SIG_DFL;
    sigaction(number, &before, nullptr);
    raise(number);
}

// Ctrl+Z: the shell gets its terminal back while the game is stopped. The
// continue signal, let through while this waits, takes it again; if the stop
// never happened (an orphaned process group ignores it) this does.
void on_suspend(int)
{
    const int saved_errno = errno;
    put_terminal_back();
    suspended = 1;

    struct sigaction stop {};
    struct sigaction own {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &own);
    raise(SIGTSTP);
    sigset_t just_stop;
    sigemptyset(&just_stop);
    sigaddset(&just_stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);  // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &just_stop, nullptr);
    sigaction(SIGTSTP, &own, nullptr);

    if (suspended && active_mode != mode_off) {
        take_terminal();
        suspended = 0;
        resumed = 1;
        nudge();
    }
    errno = saved_errno;
}

// After any stop: a shell puts its own modes back while a job is stopped,
// and the picture may be gone. The screen is the game's own unless it was
// handed back.
void on_continue(int)
{
    const int saved_errno = errno;
    if (active_mode != mode_off) {
        take_modes();
        if (suspended)
            write_all(enter_sequence);
        suspended = 0;
        resumed = 1;
        nudge();
    }
    errno = saved_errno;
}

void on_resize(int)
{
    const int saved_errno = errno;
    resized = 1;
    nudge();
    errno = saved_errno;
}

void install_handlers()
{
    for (std::size_t n = 0; n < std::size(handled_signals); ++n) {
        struct sigaction action {};
        action.sa_handler = handled_signals[n].handler;
        action.sa_mask = held_signals();
        if (handled_signals[n].number == SIGTSTP)
            sigdelset(&action.sa_mask, SIGCONT);
        action.sa_flags = SA_RESTART;
        sigaction(handled_signals[n].number, nullptr, &previous_actions[n]);
        if (keeps_ignored(handled_signals[n].number) && previous_actions[n].sa_handler == SIG_IGN)
            continue;
        sigaction(handled_signals[n].number, &action, nullptr);
    }
}

void remove_handlers()
{
    for (std::size_t n = 0; n < std::size(handled_signals); ++n)
        sigaction(handled_signals[n].number, &previous_actions[n], nullptr);
}

[[noreturn]] void leave(std::string_view reason)
{
    const std::string line = "glyphstorm: " + std::string(reason) + '\n';
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    std::exit(1);
}

void open_wake_pipe()
{
    if (pipe(wake_pipe) != 0)
        leave("cannot make a pipe for signals: " + std::string(std::strerror(errno)));
    for (int end : wake_pipe) {
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
}

void drain_wake_pipe()
{
    char bytes[64];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

void close_wake_pipe()
{
    for (int& end : wake_pipe) {
        close(end);
        end = -1;
    }
}

void make_modes()
{
    raw_modes = saved_modes;
    raw_modes.c_iflag &= ~tcflag_t{ICRNL | INLCR | IGNCR | IXON | BRKINT | INPCK | ISTRIP};
    raw_modes.c_oflag &= ~tcflag_t{OPOST};
    raw_modes.c_cflag |= CS8;
    // Signal keys stay: Ctrl+C, Ctrl+\ and Ctrl+Z work as in any program.
    raw_modes.c_lflag &= ~tcflag_t{ECHO | ICANON | IEXTEN};
    raw_modes.c_lflag |= ISIG;
    // Reads never wait; poll does the waiting.
    raw_modes.c_cc[VMIN] = 0;
    raw_modes.c_cc[VTIME] = 0;

    line_modes = saved_modes;
    line_modes.c_iflag |= ICRNL;
    line_modes.c_oflag |= OPOST | ONLCR;
    line_modes.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG;
}

bool is_utf8_name(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower == "utf-8" || lower == "utf8";
}

bool locale_is_utf8()
{
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "")) {
        const bool utf8 = is_utf8_name(nl_langinfo(CODESET));
        std::setlocale(LC_CTYPE, before.c_str());
        return utf8;
    }
    // The locale named is not installed; its name ("en_GB.UTF-8@euro") still
    // says what the terminal speaks.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        const std::string_view name = value;
        const std::size_t dot = name.find('.');
        if (dot == std::string_view::npos)
            return false;
        return is_utf8_name(name.substr(dot + 1, name.find('@', dot) - dot - 1));
    }
    return false;
}

}  // namespace

void device_open()
{
    if (opened)
        return;
    if (!isatty(STDIN_FILENO))
        leave("standard input is not a terminal");
    if (!isatty(STDOUT_FILENO))
        leave("standard output is not a terminal");
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0)
        leave("this terminal cannot place the cursor (TERM is unset or dumb); run the game in a terminal "
              "such as "
              "xterm, tmux or the Linux console");
    if (!modes_saved) {
        if (tcgetattr(STDIN_FILENO, &saved_modes) != 0)
            leave("cannot read the terminal's modes: " + std::string(std::strerror(errno)));
        modes_saved = true;
    }
    make_modes();
    terminal_gone = false;
    resized = 0;
    resumed = 0;
    suspended = 0;
    open_wake_pipe();

    signals_held hold;
    install_handlers();
    active_mode = mode_raw;
    take_terminal();
    opened = true;
}

void device_close()
{
    if (!opened)
        return;
    opened = false;
    signals_held hold;
    if (terminal_gone)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_modes);
    else
        put_terminal_back();
    active_mode = mode_off;
    remove_handlers();
    close_wake_pipe();
}

void device_write(std::string_view bytes)
{
    if (terminal_gone)
        return;
    signals_held hold;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd output{STDOUT_FILENO, POLLOUT, 0};
            poll(&output, 1, -1);
            continue;
        }
        // EIO or EPIPE: the terminal has hung up.
        terminal_gone = true;
        return;
    }
}

wake device_wait(std::chrono::milliseconds timeout, bool for_input)
{
    using namespace std::chrono;
    const bool forever = timeout < milliseconds{0};
    const auto deadline = steady_clock::now() + (forever ? milliseconds{0} : timeout);
    bool polled = false;
    for (;;) {
        if (resumed) {
            resumed = 0;
            resized = 0;
            return wake::resumed;
        }
        if (resized) {
            resized = 0;
            return wake::resized;
        }
        if (terminal_gone)
            return wake::ended;

        int wait_ms = -1;
        if (!forever) {
            const milliseconds left = ceil<milliseconds>(deadline - steady_clock::now());
            if (left <= milliseconds{0} && polled)
                return wake::timeout;
            wait_ms = static_cast<int>(
                std::clamp<milliseconds::rep>(left.count(), 0, std::numeric_limits<int>::max()));
        }
        pollfd watched[] = {{wake_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int ready = poll(watched, for_input ? 2 : 1, wait_ms);
        polled = true;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return wake::ended;
        }
        if (watched[0].revents & POLLIN)
            drain_wake_pipe();
        if (!for_input)
            continue;
        if (watched[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            return wake::ended;
        if (watched[1].revents & POLLIN)
            return wake::input;
    }
}

bool device_read(std::string& into)
{
    if (terminal_gone)
        return false;
    char chunk[4096];
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return true;
        if (ready < 0 || !(input.revents & POLLIN))
            return false;
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got > 0)
            into.append(chunk, static_cast<std::size_t>(got));
        else if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        else if (got == 0 && active_mode == mode_raw && !(input.revents & POLLHUP))
            // Raw reads never wait, so nothing is just nothing: Ctrl+Z throws
            // away what was typed between the poll and the read.
            return true;
        else
            // EIO or a hang-up, or Ctrl+D ending a line of input.
            return false;
    }
}

void device_line_mode(bool lines)
{
    if (!opened)
        return;
    signals_held hold;
    active_mode = lines ? mode_lines : mode_raw;
    tcsetattr(STDIN_FILENO, TCSADRAIN, lines ? &line_modes : &raw_modes);
}

window_size device_size()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return {80, 25};
    return {size.ws_col, size.ws_row};
}

bool device_colour()
{
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour)
        return false;
    const char* term = std::getenv("TERM");
    if (!term)
        return false;
    const int colours = terminfo_colours(term);
    if (colours >= 0)
        return colours >= 8;
    return terminal_name_has_colour(term);
}

bool device_utf8()
{
    static const bool utf8 = locale_is_utf8();
    return utf8;
}

std::chrono::steady_clock::time_point device_now() { return std::chrono::steady_clock::now(); }

void device_input_ended()
{
    device_close();
    std::exit(0);
}
