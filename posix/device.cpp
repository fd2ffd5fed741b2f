#include "console/device.h"
#include "console/console.h"
#include "console/escapes.h"
#include "posix/io.h"
#include "posix/ready.h"
#include "posix/terminal_database.h"
#include "posix/terminal_signals.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

struct terminal_state {
    bool opened = false;
    termios saved{};  // as the terminal was before the game touched it
    termios raw{};
    // The console's own opens of the terminal: its reads and writes never
    // wait, and the shell, which shares standard input and output, never
    // sees that. One descriptor serves both where they are one terminal.
    int output_fd = -1;
    int input_fd = -1;
    bool gone = false;  // output failed: nobody is at the terminal any more
    // Ctrl+Z, where the game reads it as a key rather than the terminal
    // driver as a signal; _POSIX_VDISABLE where it does not.
    cc_t stop_key = _POSIX_VDISABLE;
};

terminal_state terminal;

// How long the end of a game waits for a terminal that reads slowly to take
// the leave sequence and the final lines, within the time the hand-back
// has left.
constexpr std::chrono::milliseconds leaving_patience{2000};

[[noreturn]] void cannot_open(const std::string& reason) { throw console_exit{1, reason}; }

std::chrono::milliseconds patience_until(device_clock::time_point by)
{
    return std::min(time_left(by), leaving_patience);
}

std::string system_error() { return std::strerror(errno); }

// A game started by a script shares the script's job. At Ctrl+Z the
// terminal driver would stop the script at once, as well as the game, and
// the shell would take the terminal back, write its prompt and set its own
// modes while the game is still putting the terminal back: the prompt would
// be lost on the game's screen, or the shell's modes undone. So the game
// reads that key itself, as a key, puts the terminal back, and only then
// stops the whole job. A game that leads its own job keeps the signal: its
// shell waits for the game itself to stop.
cc_t own_stop_key(const termios& saved)
{
    const bool leads_its_job = getpgrp() == getpid();
    return leads_its_job || !signals_stops() ? cc_t{_POSIX_VDISABLE} : saved.c_cc[VSUSP];
}

termios raw_modes(const termios& saved, cc_t stop_key)
{
    termios raw = saved;
    raw.c_iflag &= ~tcflag_t{ICRNL | INLCR | IGNCR | IXON | BRKINT | INPCK | ISTRIP};
    raw.c_oflag &= ~tcflag_t{OPOST};
    raw.c_cflag |= CS8;
    // Signal keys stay: Ctrl+C, Ctrl+\ and Ctrl+Z work as in any program.
    raw.c_lflag &= ~tcflag_t{ECHO | ICANON | IEXTEN};
    raw.c_lflag |= ISIG;
    // A byte at a time, as full-screen programs read, and as multiplexers
    // such as dtach look for before they send Ctrl+L to repaint a screen
    // re-attached. The game's own descriptor never waits all the same;
    // select does the waiting.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (stop_key != _POSIX_VDISABLE)
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;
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

// The console's own descriptor of the terminal on `standard` (standard
// output, or standard input where that is another terminal), opened anew so
// that its reads and writes may never wait while the shell's still do. Run
// by another user (su, sudo -u) the game may not open the terminal by name;
// /dev/tty opens the controlling terminal for anyone, and serves where the
// standard descriptor is that terminal.
int open_own_terminal(int standard)
{
    constexpr int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const char* name = ttyname(standard);
    const int by_name = name ? open(name, flags) : -1;
    if (by_name >= 0 || (errno != EACCES && errno != EPERM))
        return by_name;
    const int refused = errno;
    const pid_t session = getsid(0);
    if (session >= 0 && tcgetsid(standard) == session) {
        const int controlling = open("/dev/tty", flags);
        if (controlling >= 0)
            return controlling;
    }
    errno = refused;
    return -1;
}

bool same_terminal(int a, int b)
{
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

// Standard input's own descriptor: the output's, unless the two are not
// one terminal.
int open_own_input(int output_fd)
{
    return same_terminal(STDIN_FILENO, STDOUT_FILENO) ? output_fd : open_own_terminal(STDIN_FILENO);
}

void close_own(int output_fd, int input_fd)
{
    if (input_fd >= 0 && input_fd != output_fd)
        close(input_fd);
    if (output_fd >= 0)
        close(output_fd);
}

std::string too_many_files(int file)
{
    return "too many files are open: descriptor " + std::to_string(file) + " is at or past FD_SETSIZE (" +
           std::to_string(FD_SETSIZE) +
           "), which select() cannot watch; start the game with fewer files open";
}

// The colours the terminal database gives this terminal, asked once as the
// game takes the terminal; none when it has no entry for TERM.
std::optional<int> listed_colours;

bool is_set(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

void device_open()
{
    if (terminal.opened)
        return;
    if (!isatty(STDIN_FILENO))
        cannot_open("standard input is not a terminal");
    if (!isatty(STDOUT_FILENO))
        cannot_open("standard output is not a terminal");
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0)
        cannot_open(
            "this terminal cannot place the cursor (TERM is unset or dumb); run the game in a terminal such "
            "as xterm, tmux or the Linux console");
    // Before any of the terminal's modes change: the database keeps a copy
    // of them as the shell's.
    listed_colours = database_colours(term, STDOUT_FILENO);
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        cannot_open("cannot read the terminal's modes: " + system_error());
    const int output_fd = open_own_terminal(STDOUT_FILENO);
    if (output_fd < 0)
        cannot_open("cannot open the terminal: " + system_error());
    const int input_fd = open_own_input(output_fd);
    if (input_fd < 0) {
        const std::string reason = system_error();
        close(output_fd);
        cannot_open("cannot open the terminal of standard input: " + reason);
    }
    for (int own : {output_fd, input_fd})
        if (!select_can_watch(own)) {
            close_own(output_fd, input_fd);
            cannot_open(too_many_files(own));
        }
    signals_install(output_fd, saved);
    if (const int wake_fd = signals_wake_fd(); wake_fd >= 0 && !select_can_watch(wake_fd)) {
        signals_remove();
        close_own(output_fd, input_fd);
        cannot_open(too_many_files(wake_fd));
    }

    const cc_t stop_key = own_stop_key(saved);
    terminal = {true, saved, raw_modes(saved, stop_key), output_fd, input_fd, false, stop_key};
    take_terminal();
}

void device_close(std::string_view farewell, device_clock::time_point by)
{
    if (!terminal.opened)
        return;
    put_terminal_back(terminal.gone ? std::string_view{} : farewell, patience_until(by));
    signals_end_as_asked();
    signals_remove();
    close_own(terminal.output_fd, terminal.input_fd);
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

namespace {

// The game's own descriptor never waits: EAGAIN is nothing to read, as
// after a Ctrl+Z that threw away what was typed; a signal leaves the rest
// for the wait that tells what came. A hang-up reads 0 or EIO. So does a
// terminal whose modes are not the game's, with nothing to read, after a
// stop the game has not seen yet; but a terminal that has hung up stays
// ready, and reads 0 again.
bool read_input(std::string& into, std::size_t most)
{
    if (terminal.gone)
        return false;
    char chunk[4096];
    bool came_empty = false;
    for (std::size_t taken = 0; taken < most;) {
        const std::size_t asked = std::min(sizeof chunk, most - taken);
        const ssize_t got = read(terminal.input_fd, chunk, asked);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
            taken += static_cast<std::size_t>(got);
            came_empty = false;
            if (static_cast<std::size_t>(got) < asked)
                return true;  // all there was
            continue;
        }
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;  // EIO: a hang-up
        if (came_empty || ready_now(terminal.input_fd, false) != 1)
            return !came_empty;
        came_empty = true;
    }
    return true;
}

}  // namespace

// The stop key read as a key asks for a stop as its signal would, and what
// came with it goes, as the terminal driver drops what was typed at Ctrl+Z.
bool device_read(std::string& into, std::size_t most)
{
    const std::size_t before = into.size();
    const bool open = read_input(into, most);
    if (terminal.stop_key != _POSIX_VDISABLE &&
        into.find(static_cast<char>(terminal.stop_key), before) != std::string::npos) {
        into.resize(before);
        signals_stop_typed();
    }
    return open;
}

// A wait is one select() and nothing more, unless a signal has come: the
// wake pipe is read only when it is ready, and a timeout is the end.
device_news device_wait(device_clock::time_point deadline, bool for_input, bool for_room)
{
    for (;;) {
        if (terminal.gone && (for_input || for_room))
            return {.input = for_input, .room = for_room};

        // No deadline: select waits without a timeout, and until something
        // comes the game makes no system call at all.
        const bool forever = deadline == device_clock::time_point::max();
        const std::chrono::milliseconds left = forever ? std::chrono::milliseconds{0} : time_left(deadline);
        fd_set readable;
        fd_set writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        int bound = 0;
        const int wake_fd = signals_wake_fd();
        watch(wake_fd, readable, bound);
        if (for_input)
            watch(terminal.input_fd, readable, bound);
        if (for_room)
            watch(terminal.output_fd, writable, bound);
        timeval timeout = as_timeval(left);
        const int ready = select(bound, &readable, &writable, nullptr, forever ? nullptr : &timeout);
        if (ready < 0 && errno != EINTR)
            return {.input = for_input};
        if (ready == 0)
            return {};

        device_news news;
        if (ready < 0 || (select_can_watch(wake_fd) && FD_ISSET(wake_fd, &readable))) {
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
            if (news.resized || news.suspend || news.resumed || news.ending)
                return news;
            if (ready < 0)
                continue;
        }
        // A terminal that has hung up reads and writes at once, and its
        // write fails, which tells the output that nobody is there.
        news.input = for_input && FD_ISSET(terminal.input_fd, &readable);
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

// NO_COLOR is the player's own word. Then the terminal database, which
// knows the terminal; where it has no entry for it, a COLORTERM that is set
// says there is colour, and last the name tells by its family.
bool device_colour()
{
    if (is_set("NO_COLOR"))
        return false;
    if (listed_colours)
        return *listed_colours >= 8;
    if (is_set("COLORTERM"))
        return true;
    const char* term = std::getenv("TERM");
    return term && terminal_name_has_colour(term);
}

bool device_utf8()
{
    static const bool utf8 = locale_is_utf8();
    return utf8;
}

device_clock::time_point device_now() { return device_clock::now(); }
