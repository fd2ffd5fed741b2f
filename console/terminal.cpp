#include "console/console.h"
#include "console/device.h"
#include "console/escapes.h"
#include "console/signals.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>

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
    // Reads never wait; poll does the waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// The game's screen goes up only if the terminal has room for it now.
void take_terminal()
{
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw);
    pollfd output{terminal.output_fd, POLLOUT, 0};
    if (poll(&output, 1, 0) == 1 && (output.revents & POLLOUT)) {
        [[maybe_unused]] const ssize_t ignored =
            write(terminal.output_fd, enter_game_screen.data(), enter_game_screen.size());
    }
    signals_terminal_taken();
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

int poll_timeout(device_clock::time_point deadline)
{
    if (deadline == device_clock::time_point::max())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - device_clock::now());
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, std::numeric_limits<int>::max()));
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
    const char* name = ttyname(STDOUT_FILENO);
    const int output_fd = name ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (output_fd < 0)
        refuse("cannot open the terminal: " + system_error());

    terminal = {true, saved, raw_modes(saved), output_fd, false};
    signals_install(output_fd, saved);
    take_terminal();
}

void device_close(std::string_view farewell)
{
    if (!terminal.opened)
        return;
    put_terminal_back(terminal.gone ? std::string_view{} : farewell);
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

bool device_read(std::string& into)
{
    if (terminal.gone)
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
        else if (got == 0 && !(input.revents & POLLHUP))
            // Raw reads never wait, so nothing is just nothing: Ctrl+Z throws
            // away what was typed between the poll and the read.
            return true;
        else
            return false;  // EIO or a hang-up
    }
}

device_news device_wait(device_clock::time_point deadline, bool for_input, bool for_room)
{
    bool polled = false;
    for (;;) {
        device_news news;
        const signal_news signals = signals_take();
        news.resized = signals.resized;
        news.suspend = signals.suspend;
        if (signals.continued) {
            // A stop the game did not ask for: the shell may have put its
            // own modes back meanwhile.
            tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw);
            news.resumed = true;
        }
        news.input = terminal.gone && for_input;
        news.room = terminal.gone && for_room;
        if (news.resized || news.suspend || news.resumed || news.input || news.room)
            return news;

        const int timeout = poll_timeout(deadline);
        if (polled && timeout == 0)
            return news;
        pollfd watched[] = {{signals_wake_fd(), POLLIN, 0},
                            {for_input ? STDIN_FILENO : -1, POLLIN, 0},
                            {for_room ? terminal.output_fd : -1, POLLOUT, 0}};
        const int ready = poll(watched, 3, timeout);
        polled = true;
        if (ready < 0 && errno != EINTR)
            return {.input = for_input};
        news.input = watched[1].revents != 0;
        news.room = (watched[2].revents & POLLOUT) != 0;
        if (watched[2].revents & (POLLHUP | POLLERR)) {
            terminal.gone = true;
            news.room = true;
        }
        if (news.input || news.room)
            return news;
    }
}

void device_suspend()
{
    put_terminal_back({});
    signals_stop();
    take_terminal();
    signals_take();  // the continue that brought the game back asks for nothing more
}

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
