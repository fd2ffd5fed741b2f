#include "console/console.h"
#include "console/device.h"
#include "console/escapes.h"
#include "console/signals.h"
#include "posix/ready.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

struct terminal_state {
    bool opened = false;
    termios saved{};  // as the terminal was before the game touched it
    termios raw{};
    // The console's own open of the terminal: its writes never wait, and the
    // shell, which shares standard output, never sees that.
    int output_fd = -1;
    bool gone = false;  // output failed: nobody is at the terminal any more
};

terminal_state terminal;

// How long the end of a game waits for a terminal that reads slowly to take
// the leave sequence and the final lines, within the time the hand-back
// has left.
constexpr std::chrono::milliseconds leaving_patience{2000};

std::chrono::milliseconds patience_until(device_clock::time_point by)
{
    const auto left = std::chrono::floor<std::chrono::milliseconds>(by - device_clock::now());
    return std::clamp(left, std::chrono::milliseconds{0}, leaving_patience);
}

[[noreturn]] void refuse(const std::string& reason) { throw console_exit{1, reason}; }

std::string system_error() { return std::strerror(errno); }

termios raw_modes(const termios& saved)
{
    termios raw = saved;
    raw.c_iflag &= ~tcflag_t{ICRNL | INLCR | IGNCR | IXON | BRKINT | INPCK | ISTRIP};
    raw.c_oflag &= ~tcflag_t{OPOST};
    raw.c_cflag |= CS8;
    // Signal keys stay: Ctrl+C, Ctrl+\ and Ctrl+Z work as in any program.
    raw.c_lflag &= ~tcflag_t{ECHO | ICANON | IEXTEN};
    raw.c_lflag |= ISIG;
    // Reads never wait; select does the waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// The game's screen goes up only if the terminal has room for it now.
void take_terminal()
{
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw);
    if (ready_now(terminal.output_fd, true) == 1) {
        [[maybe_unused]] const ssize_t ignored =
            write(terminal.output_fd, enter_game_screen.data(), enter_game_screen.size());
    }
    signals_terminal_taken(terminal.raw);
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

// The time left until `deadline`, rounded up to whole milliseconds, at most
// what an int counts of them.
std::chrono::milliseconds time_left(device_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - device_clock::now());
    return std::chrono::milliseconds{
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, std::numeric_limits<int>::max())};
}

timeval as_timeval(std::chrono::milliseconds time)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(time - seconds);
    return {static_cast<decltype(timeval::tv_sec)>(seconds.count()),
            static_cast<decltype(timeval::tv_usec)>(micro.count())};
}

// Adds `file` to `set`, and raises `bound`, the count of descriptors
// select() looks through, past it; one select() cannot hold is left out.
void watch(int file, fd_set& set, int& bound)
{
    if (!select_can_watch(file))
        return;
    FD_SET(file, &set);
    bound = std::max(bound, file + 1);
}

// The console's own descriptor of the terminal on standard output, opened
// anew so that its writes may never wait while the shell's still do. Run by
// another user (su, sudo -u) the game may not open the terminal by name;
// /dev/tty opens the controlling terminal for anyone, and serves where
// standard output is that terminal.
int open_own_terminal()
{
    constexpr int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const char* name = ttyname(STDOUT_FILENO);
    const int by_name = name ? open(name, flags) : -1;
    if (by_name >= 0 || (errno != EACCES && errno != EPERM))
        return by_name;
    const int refused = errno;
    const pid_t session = getsid(0);
    if (session >= 0 && tcgetsid(STDOUT_FILENO) == session) {
        const int controlling = open("/dev/tty", flags);
        if (controlling >= 0)
            return controlling;
    }
    errno = refused;
    return -1;
}

std::string too_many_files(int file)
{
    return "too many files are open: descriptor " + std::to_string(file) + " is at or past FD_SETSIZE (" +
           std::to_string(FD_SETSIZE) +
           "), which select() cannot watch; start the game with fewer files open";
}

}  // namespace

void device_open()
{
    if (terminal.opened)
        return;
    if (!isatty(STDIN_FILENO))
        refuse("standard input is not a terminal");
    if (!isatty(STDOUT_FILENO))
        refuse("standard output is not a terminal");
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0)
        refuse(
            "this terminal cannot place the cursor (TERM is unset or dumb); run the game in a terminal such "
            "as xterm, tmux or the Linux console");
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        refuse("cannot read the terminal's modes: " + system_error());
    const int output_fd = open_own_terminal();
    if (output_fd < 0)
        refuse("cannot open the terminal: " + system_error());
    if (!select_can_watch(output_fd)) {
        close(output_fd);
        refuse(too_many_files(output_fd));
    }
    signals_install(output_fd, saved);
    if (const int wake_fd = signals_wake_fd(); wake_fd >= 0 && !select_can_watch(wake_fd)) {
        signals_remove();
        close(output_fd);
        refuse(too_many_files(wake_fd));
    }

    terminal = {true, saved, raw_modes(saved), output_fd, false};
    take_terminal();
}

void device_close(std::string_view farewell, device_clock::time_point by)
{
    if (!terminal.opened)
        return;
    put_terminal_back(terminal.gone ? std::string_view{} : farewell, patience_until(by));
    signals_end_as_asked();
    signals_remove();
    close(terminal.output_fd);
    terminal = {};
}

std::size_t device_write(std::string_view bytes)
{
    while (!terminal.gone) {
        const ssize_t sent = write(terminal.output_fd, bytes.data(), bytes.size());
        if (sent >= 0)
            return static_cast<std::size_t>(sent);
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            terminal.gone = true;  // EIO: the terminal has hung up
    }
    return bytes.size();
}

bool device_read(std::string& into, std::size_t most)
{
    if (terminal.gone)
        return false;
    char chunk[4096];
    bool came_empty = false;
    for (std::size_t taken = 0; taken < most;) {
        const int ready = ready_now(STDIN_FILENO, false);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return true;
        if (ready < 0)
            return false;
        const ssize_t got = read(STDIN_FILENO, chunk, std::min(sizeof chunk, most - taken));
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
            taken += static_cast<std::size_t>(got);
            came_empty = false;
        }
        else if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            return true;
        }
        else if (got == 0 && !came_empty) {
            // Raw reads never wait, so nothing may be just nothing: Ctrl+Z
            // throws away what was typed between the check and the read.
            // Ready again with nothing to read is the end of the input.
            came_empty = true;
        }
        else {
            return false;  // EIO or a hang-up
        }
    }
    return true;
}

device_news device_wait(device_clock::time_point deadline, bool for_input, bool for_room)
{
    bool asked = false;  // select has been asked at least once
    for (;;) {
        device_news news;
        const signal_news signals = signals_take();
        news.resized = signals.resized;
        news.suspend = signals.suspend;
        news.ending = signals.ending;
        if (signals.continued) {
            // A stop the game did not ask for: the shell may have put its
            // own modes back meanwhile.
            tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw);
            news.resumed = true;
        }
        news.input = terminal.gone && for_input;
        news.room = terminal.gone && for_room;
        if (news.resized || news.suspend || news.resumed || news.ending || news.input || news.room)
            return news;

        // No deadline: select waits without a timeout, and until something
        // comes the game makes no system call at all.
        const bool forever = deadline == device_clock::time_point::max();
        const std::chrono::milliseconds left = forever ? std::chrono::milliseconds{0} : time_left(deadline);
        if (asked && !forever && left.count() == 0)
            return news;
        fd_set readable;
        fd_set writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        int bound = 0;
        watch(signals_wake_fd(), readable, bound);
        if (for_input)
            watch(STDIN_FILENO, readable, bound);
        if (for_room)
            watch(terminal.output_fd, writable, bound);
        timeval timeout = as_timeval(left);
        const int ready = select(bound, &readable, &writable, nullptr, forever ? nullptr : &timeout);
        asked = true;
        if (ready < 0 && errno != EINTR)
            return {.input = for_input};
        if (ready <= 0)
            continue;
        // A terminal that has hung up reads and writes at once, and its
        // write fails, which tells the output that nobody is there.
        news.input = for_input && FD_ISSET(STDIN_FILENO, &readable);
        news.room = for_room && FD_ISSET(terminal.output_fd, &writable);
        if (news.input || news.room)
            return news;
    }
}

void device_suspend(device_clock::time_point by)
{
    put_terminal_back({}, patience_until(by));
    signals_stop();
    take_terminal();
    signals_take();  // the continue that brought the game back asks for nothing more
}

bool device_in_foreground() { return signals_in_foreground(); }

bool device_leaving() { return signals_leaving(); }

bool device_leads_its_job() { return getpgrp() == getpid(); }

window_size device_size()
{
    winsize size{};
    if (ioctl(terminal.output_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return {80, 25};
    return {size.ws_col, size.ws_row};
}

bool device_colour()
{
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour)
        return false;
    const char* term = std::getenv("TERM");
    return term && terminal_name_has_colour(term);
}

bool device_utf8()
{
    static const bool utf8 = locale_is_utf8();
    return utf8;
}

device_clock::time_point device_now() { return device_clock::now(); }
