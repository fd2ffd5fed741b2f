/*
 * Runs a program on a pseudo-terminal whose master end the test holds, with libvterm playing the
 * terminal's screen and its answers to the program's requests. A forked shell puts the program in
 * a process group of its own in the foreground, then writes the program's pid and every waitpid
 * status down a pipe. pump is where the program's output, those reports and the captured standard
 * error are read, and where answers held back by a delay or cut into pieces are written once due.
 * The constructor opens the terminal and the emulator before start forks, and each wait helper
 * loops on pump until its condition holds or its deadline passes. release undoes all of it, from
 * the destructor or from a constructor that threw.
 */
#include "e2e/terminal_driver.h"

#include "test_time.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

using clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long wait_until lets pump sleep before it asks its condition again when no output comes.
constexpr milliseconds recheck{20};

// libvterm's answer to a request for its attributes.
constexpr std::string_view emulator_attributes_answer = "\x1b[?1;2c";

// What the stand-in shell tells the test: the program's process id, then
// every change waitpid reports.
enum report_kind : int { report_pid, report_status };

// Adds errno's text to the message, so it must be called right after the failing call, before
// anything else can change errno.
std::runtime_error failure(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// ORs the flags into the file status flags (such as O_NONBLOCK) and the descriptor flags (such as
// FD_CLOEXEC), keeping those already set; a 0 leaves that set as it is.
void set_flags(int fd, int status_flags, int descriptor_flags)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | status_flags);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | descriptor_flags);
}

// A process's state as /proc tells it: 'T' when stopped; 0 once it has gone.
char process_state(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A process that has gone has no stat file, so the read fails and 0 is returned.
    if (!std::getline(file, line))
        return 0;
    // The command name sits in parentheses and may itself hold blanks or ')', so the last ')' is
    // looked for: in "123 (a b) T 1" it is at index 8, and the state is two further on, at 10.
    const std::size_t name_end = line.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= line.size() ? 0 : line[name_end + 2];
}

// poll takes an int of milliseconds, and a negative one means forever, so the wait is kept between
// 0 and INT_MAX: a wait of -5 ms polls without blocking.
int poll_timeout(milliseconds wait)
{
    return static_cast<int>(std::clamp<milliseconds::rep>(wait.count(), 0, std::numeric_limits<int>::max()));
}

// Rounds up, so a deadline 0.3 ms off gives 1 ms rather than a 0 that would spin; a deadline that
// has passed gives 0.
milliseconds left_until(clock::time_point deadline)
{
    return std::max(milliseconds{0}, std::chrono::ceil<milliseconds>(deadline - clock::now()));
}

// Encodes one code point, as libvterm cells hold them, in one to four bytes: 0xE9 is below 0x800,
// so it becomes 0xC3 0xA9, its top bits after 0xC0 and its low six after 0x80.
void append_utf8(std::uint32_t code, std::string& out)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    }
    else if (code < 0x800) {
        out.push_back(static_cast<char>(0xc0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
    else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
    else {
        // Code points from 0x10000 up take four bytes, with the top three bits after 0xF0.
        out.push_back(static_cast<char>(0xf0 | (code >> 18 & 0x07)));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
}

// Everything the shell and the program need, made before fork: between fork
// and exec only async-signal-safe calls are made.
struct launch {
    // The terminal's slave end, which becomes the shell's controlling terminal and the program's
    // three standard streams.
    int slave;
    // Write end of the pipe the shell sends two-int records down: the program's pid, then its
    // status changes.
    int report;
    int errors;  // -1: standard error stays on the terminal
    // Each of these swaps that stream for /dev/null after the terminal has been put on all three.
    bool stdin_from_null;
    bool stdout_to_null;
    const rlimit* file_size;  // nullptr: as the test's
    // A chdir that fails ends the child with 126, and an execve that fails ends it with 127, so
    // the test sees these as exit codes.
    const char* directory;
    // Null-terminated arrays pointing into start's strings, which fork copies, so the child needs
    // no allocation to use them.
    char* const* argv;
    char* const* envp;
};

// Runs in the shell's child and never returns: the child leads a process group of its own, takes
// the terminal's foreground, moves its streams and replaces itself with the program.
[[noreturn]] void run_program(const launch& how)
{
    // Signals wait while the dispositions go back to their defaults and the
    // program takes the foreground: a Ctrl+Z typed now stops it at exec.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    // The shell ignores the job-control signals, and an ignored disposition survives execve, so
    // each one goes back to its default; sigaction fails for numbers it refuses, such as SIGKILL.
    for (int number = 1; number < NSIG; ++number)
        sigaction(number, &default_action, nullptr);
    setpgid(0, 0);
    // A call to tcsetpgrp from a group that is not in the foreground would raise SIGTTOU, but the
    // mask set above holds it back, so the call goes through.
    tcsetpgrp(how.slave, getpid());

    // All three streams go to the terminal first, and the options below then replace single ones.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        dup2(how.slave, fd);
    if (how.stdin_from_null) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
    }
    if (how.stdout_to_null) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
    }
    if (how.errors >= 0)
        dup2(how.errors, STDERR_FILENO);
    if (how.file_size && setrlimit(RLIMIT_FSIZE, how.file_size) != 0)
        _exit(126);
    if (chdir(how.directory) != 0)
        _exit(126);
    sigset_t none;
    sigemptyset(&none);
    // This is the last step before execve, which keeps the signal mask, so the program starts with
    // no signal blocked.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(how.argv[0], how.argv, how.envp);
    _exit(127);
}

// A session leader on the pseudo-terminal, like a shell: the program runs
// in a process group of its own in the foreground, which is not orphaned,
// so Ctrl+Z really stops it.
[[noreturn]] void run_shell(const launch& how)
{
    // setsid makes this process a session leader, which TIOCSCTTY needs in order to make the slave
    // its controlling terminal.
    setsid();
    ioctl(how.slave, TIOCSCTTY, 0);
    // With these ignored, a Ctrl+C, a Ctrl+Z or a hang-up while the shell holds the foreground
    // does not end it before it has reported the program's end.
    for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
        signal(number, SIG_IGN);
    // Descriptors left over from the test, other than the three this needs, are closed so that the
    // program does not inherit them; 1024 is the highest one tried.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != how.slave && fd != how.report && fd != how.errors)
            close(fd);

    const pid_t program = fork();
    if (program == 0)
        run_program(how);
    // Both parent and child call setpgid, so the group exists whichever of them runs on first.
    if (program > 0)
        setpgid(program, program);
    // The pid is sent even when fork failed, as -1, so the test stops waiting for it.
    const int announce[2] = {report_pid, program};
    [[maybe_unused]] ssize_t ignored = write(how.report, announce, sizeof announce);
    if (program < 0)
        _exit(1);
    // WUNTRACED and WCONTINUED also report stops and continues, which take_report turns into the
    // stopped flag. The loop ends only on an exit or a kill, and the shell's exit then closes the
    // pipe.
    for (;;) {
        int status = 0;
        if (waitpid(program, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR)
                continue;
            _exit(1);
        }
        const int news[2] = {report_status, status};
        ignored = write(how.report, news, sizeof news);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            _exit(0);
    }
}

}  // namespace

// libvterm calls these static functions with the session as its user data.
struct emulator_callbacks {
    static void forward_reply(const char* bytes, std::size_t length, void* user)
    {
        // The terminal's answers to the program's queries.
        auto* session = static_cast<terminal_session*>(user);
        // With answers off, a request goes unanswered, as it would on a terminal that does not
        // reply.
        if (!session->answers)
            return;
        std::string reply(bytes, length);
        // Every copy of libvterm's attributes answer is swapped for the configured one, and the
        // search goes on past the text just put in, so it is never replaced again.
        if (!session->attributes_answer.empty())
            for (std::size_t at = 0; (at = reply.find(emulator_attributes_answer, at)) != std::string::npos;
                 at += session->attributes_answer.size())
                reply.replace(at, emulator_attributes_answer.size(), session->attributes_answer);
        // Cut answers are queued piece by piece, and schedule_in_pieces adds any delay to them as
        // well.
        if (!session->answer_cuts.empty()) {
            session->schedule_in_pieces(reply);
            return;
        }
        if (session->answer_delay.count() > 0) {
            // Each entry is due at now plus the same delay, so the queue stays in due order for
            // send_due_answers.
            session->answers_on_the_way.emplace_back(clock::now() + session->answer_delay, reply);
            return;
        }
        bytes = reply.data();
        length = reply.size();
        // The master is non-blocking, so a write that cannot go on ends the loop instead of
        // waiting inside libvterm's callback.
        while (length > 0) {
            const ssize_t sent = write(session->master_fd, bytes, length);
            if (sent <= 0)
                return;
            bytes += sent;
            length -= static_cast<std::size_t>(sent);
        }
    }

    // Keeps the two terminal properties the tests read, and returns 1 to libvterm for every
    // property.
    static int property_changed(VTermProp property, VTermValue* value, void* user)
    {
        auto* session = static_cast<terminal_session*>(user);
        if (property == VTERM_PROP_CURSORVISIBLE)
            session->cursor_shown = value->boolean;
        else if (property == VTERM_PROP_ALTSCREEN)
            session->alternate = value->boolean;
        return 1;
    }

    // Only settermprop is set; libvterm's screen keeps its cells without the other callbacks.
    static constexpr VTermScreenCallbacks screen{.damage = nullptr,
                                                 .moverect = nullptr,
                                                 .movecursor = nullptr,
                                                 .settermprop = property_changed,
                                                 .bell = nullptr,
                                                 .resize = nullptr,
                                                 .sb_pushline = nullptr,
                                                 .sb_popline = nullptr};
};

// mkdtemp replaces the X's in place and makes the directory, so pattern then holds its name.
scratch_directory::scratch_directory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "glyphstorm-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw failure("cannot make a scratch directory");
    folder = pattern;
}

scratch_directory::~scratch_directory()
{
    // The error code keeps the destructor from throwing if the removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void scratch_directory::write_file(const std::string& name, std::string_view contents) const
{
    // Opened in binary, so the \r\n line ends of a score file are written as given.
    std::ofstream(folder + '/' + name, std::ios::binary) << contents;
}

std::string scratch_directory::read_file(const std::string& name) const
{
    std::ifstream file(folder + '/' + name, std::ios::binary);
    // Reads every byte, and a missing file gives an empty string.
    return {std::istreambuf_iterator<char>(file), {}};
}

exit_status exited_with(int code) { return {exit_status::exited, code}; }

exit_status killed_by(int signal) { return {exit_status::killed, signal}; }

std::ostream& operator<<(std::ostream& out, const exit_status& status)
{
    switch (status.how) {
    case exit_status::running:
        return out << "still running";
    case exit_status::exited:
        return out << "exited with " << status.value;
    case exit_status::killed:
        // sigabbrev_np names the signal without the SIG prefix, as KILL for 9.
        return out << "killed by " << sigabbrev_np(status.value);
    }
    return out;
}

// Compares every field that tcsetattr sets, control characters and both speeds included.
bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Writes the fields in hexadecimal, for a failure message.
std::string describe_modes(const termios& modes)
{
    std::ostringstream out;
    out << std::hex << "iflag " << modes.c_iflag << " oflag " << modes.c_oflag << " cflag " << modes.c_cflag
        << " lflag " << modes.c_lflag << " cc";
    for (cc_t control : modes.c_cc)
        out << ' ' << unsigned{control};
    return out.str();
}

terminal_session::terminal_session(const session_options& options)
    : columns(options.columns), rows(options.rows), answer_delay(options.answer_delay),
      answers(options.answers), attributes_answer(options.attributes_answer), answer_cuts(options.answer_cuts),
      answer_gap(options.answer_gap), interactive_shell(options.interactive_shell)
{
    // Without a directory given, the session makes a scratch one of its own, which goes when the
    // session does; it is also the program's HOME.
    if (options.directory.empty()) {
        own_directory.emplace();
        working_directory = own_directory->path();
    }
    else {
        working_directory = options.directory;
    }

    // The window size is set at openpty, so the program sees it the first time it asks.
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) != 0)
        throw failure("cannot open a pseudo-terminal");
    // The master is non-blocking, so pump, type and the answer writer never wait on it. Both ends
    // close on exec, but the copies dup2 makes on the program's streams do not.
    set_flags(master_fd, O_NONBLOCK, FD_CLOEXEC);
    set_flags(slave_fd, 0, FD_CLOEXEC);
    // The slave's modes from before the program ran.
    tcgetattr(slave_fd, &initial_modes);

    // vterm_new takes rows before columns.
    emulator = vterm_new(rows, columns);
    vterm_set_utf8(emulator, 1);
    // Every byte libvterm sends back to the program, such as an answer to a request, goes through
    // forward_reply with this session.
    vterm_output_set_callback(emulator, emulator_callbacks::forward_reply, this);
    screen = vterm_obtain_screen(emulator);
    vterm_screen_set_callbacks(screen, &emulator_callbacks::screen, this);
    vterm_screen_enable_altscreen(screen, options.alternate_screen ? 1 : 0);
    // The 1 asks for a hard reset, which clears the screen before any output arrives.
    vterm_screen_reset(screen, 1);

    // A constructor that throws gets no destructor call, so release runs here to free the pty, the
    // emulator and any process already started.
    try {
        start(options);
    }
    catch (...) {
        release();
        throw;
    }
}

void terminal_session::start(const session_options& options)
{
    // The program's path comes first in argv, then the options' arguments.
    std::vector<std::string> words{options.program.empty() ? std::string(GLYPHSTORM_BINARY)
                                                           : options.program};
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());

    // A map lists each variable once, so an option can override one set above, or remove it by
    // giving no value; nothing else comes from the test's environment.
    std::map<std::string, std::string> variables;
    const char* path = std::getenv("PATH");
    variables["PATH"] = path ? path : "/usr/local/bin:/usr/bin:/bin";
    variables["HOME"] = working_directory;
    variables["TERM"] = "xterm-256color";
    variables["LANG"] = "C.UTF-8";
    // Sanitizer settings pass through, so the program reports as the test run asks.
    for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(sanitizer))
            variables[sanitizer] = value;
    for (const auto& [name, value] : options.environment)
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    std::vector<std::string> settings;
    for (const auto& [name, value] : variables)
        settings.push_back(name + '=' + value);

    // These char* arrays point into words and settings, which must stay alive and unresized until
    // fork has copied them.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);

    // With an interactive shell, bash replaces the forked shell, and run_in_shell starts the
    // program later.
    if (options.interactive_shell) {
        start_shell(settings);
        return;
    }

    // Both pipes close on exec, so the program keeps only the copy of the error pipe on its
    // standard error.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw failure("cannot make a pipe");
    int error_pipe[2] = {-1, -1};
    if (options.capture_stderr && pipe2(error_pipe, O_CLOEXEC) != 0)
        throw failure("cannot make a pipe");

    // The soft and hard limits are both set to the option's value.
    rlimit file_size{};
    if (options.file_size_limit)
        file_size = {*options.file_size_limit, *options.file_size_limit};
    const launch how{slave_fd,
                     report[1],
                     error_pipe[1],
                     options.stdin_from_null,
                     options.stdout_to_null,
                     options.file_size_limit ? &file_size : nullptr,
                     working_directory.c_str(),
                     argv.data(),
                     envp.data()};
    shell_pid = fork();
    if (shell_pid == 0)
        run_shell(how);
    // The parent closes its copy of each write end, so a read of 0 from a pipe means the shell and
    // the program have both let go of it.
    close(report[1]);
    report_fd = report[0];
    set_flags(report_fd, O_NONBLOCK, 0);
    if (error_pipe[1] >= 0) {
        close(error_pipe[1]);
        errors_fd = error_pipe[0];
        set_flags(errors_fd, O_NONBLOCK, 0);
    }
    if (shell_pid < 0)
        throw failure("cannot fork");

    // First comes the shell's pid record, then the program taking the foreground; a program that
    // ends in between stops the second wait.
    const deadline started(patience);
    while (program_pid < 0 && report_fd >= 0 && !started.passed())
        pump(started.left());
    if (program_pid < 0)
        throw std::runtime_error("the program did not start");
    // Keys typed from here on reach the program, not the shell.
    while (tcgetpgrp(master_fd) != program_pid && end.how == exit_status::running && !started.passed())
        pump(milliseconds{1});
}

terminal_session::~terminal_session() { release(); }

void terminal_session::release()
{
    // Under bash, the program's whole group and the shell are killed outright, because bash sends
    // no reports to wait for.
    if (interactive_shell && shell_pid > 0) {
        if (program_pid > 0)
            kill(-program_pid, SIGKILL);
        kill(shell_pid, SIGKILL);
        waitpid(shell_pid, nullptr, 0);
        shell_pid = -1;
        program_pid = -1;
    }
    // Killing a program that is still running lets the forked shell see it go, report it and exit.
    if (program_pid > 0 && end.how == exit_status::running)
        kill(program_pid, SIGKILL);
    if (shell_pid > 0) {
        // The shell leaves once it has seen the program go.
        const deadline gone(patience);
        // pump reads until the shell closes the report pipe, and only then is the shell waited
        // for, or killed once patience has passed.
        while (report_fd >= 0 && !gone.passed())
            pump(gone.left());
        if (report_fd >= 0)
            kill(shell_pid, SIGKILL);
        waitpid(shell_pid, nullptr, 0);
        shell_pid = -1;
    }
    // Each descriptor is set to -1 once closed, so a later release, or one after hang_up, closes
    // nothing twice.
    for (int* fd : {&master_fd, &slave_fd, &report_fd, &errors_fd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    if (emulator) {
        vterm_free(emulator);
        emulator = nullptr;
    }
}

// A rate of 0 makes reading unlimited again; the allowance starts empty, so the first bytes come
// only as time earns them.
void terminal_session::read_slowly(long long bytes_per_second)
{
    read_rate = bytes_per_second;
    read_allowance = 0;
    allowance_at = clock::now();
}

bool terminal_session::pump(milliseconds wait)
{
    // A slow reader earns its bytes as time goes, and cannot save up more
    // than a tenth of a second's worth while there is nothing to read.
    std::size_t allowed = 65536;
    // At 2000 bytes a second, 50 ms earns 100 bytes, and the store is capped at max(1, 200) = 200.
    // An allowance below one byte cuts the wait to the time one byte takes, 0.5 ms, rounded up to
    // 1.
    if (read_rate > 0) {
        const auto now = clock::now();
        const double earned = std::chrono::duration<double>(now - allowance_at).count() * double(read_rate);
        read_allowance = std::min(read_allowance + earned, std::max(1.0, double(read_rate) / 10));
        allowance_at = now;
        allowed = static_cast<std::size_t>(read_allowance);
        if (allowed == 0)
            wait = std::min(wait, std::chrono::ceil<milliseconds>(
                                      std::chrono::duration<double>(1.0 / double(read_rate))));
    }
    // Due answers are written before the poll, and the poll wakes no later than the next one is
    // due, at least 1 ms ahead so that it does not spin.
    send_due_answers();
    if (!answers_on_the_way.empty())
        wait = std::min(
            wait, std::max(milliseconds{1},
                           std::chrono::ceil<milliseconds>(answers_on_the_way.front().first - clock::now())));
    // A negative descriptor is left out of the poll.
    pollfd watched[] = {{output_held || allowed == 0 ? -1 : master_fd, POLLIN, 0},
                        {report_fd, POLLIN, 0},
                        {errors_fd, POLLIN, 0}};
    // A timeout or an error reads nothing and reports no output.
    if (poll(watched, std::size(watched), poll_timeout(wait)) <= 0)
        return false;

    bool output = false;
    char chunk[65536];
    // Reads until the master has no more or the allowance is spent; allowed is counted down only
    // under a rate, and otherwise stays at a chunk's size.
    if (watched[0].revents & POLLIN)
        while (allowed > 0) {
            const ssize_t got = read(master_fd, chunk, std::min(allowed, sizeof chunk));
            if (got <= 0)
                break;
            if (read_rate > 0) {
                read_allowance -= static_cast<double>(got);
                allowed -= static_cast<std::size_t>(got);
            }
            // Each byte is kept raw in received and also fed to the emulator, which may call
            // forward_reply from inside this call.
            received.append(chunk, static_cast<std::size_t>(got));
            vterm_input_write(emulator, chunk, static_cast<std::size_t>(got));
            output = true;
        }
    // POLLHUP counts too, so the end of the pipe is seen: a read of 0 closes it and sets report_fd
    // to -1, which start and release wait for.
    if (watched[1].revents & (POLLIN | POLLHUP))
        for (;;) {
            int record[2];
            const ssize_t got = read(report_fd, record, sizeof record);
            // Each record is two ints written at once, far below a pipe's atomic size, so a read
            // gets whole ones.
            if (got == sizeof record) {
                take_report(record[0], record[1]);
                continue;
            }
            if (got == 0) {
                close(report_fd);
                report_fd = -1;
            }
            break;
        }
    if (watched[2].revents & (POLLIN | POLLHUP))
        for (;;) {
            const ssize_t got = read(errors_fd, chunk, sizeof chunk);
            if (got > 0) {
                errors.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) {
                close(errors_fd);
                errors_fd = -1;
            }
            break;
        }
    // True only when the program wrote to the terminal; settle uses this to tell quiet from busy.
    return output;
}

// Answers that come later are cut as given, while those already queued keep their pieces.
void terminal_session::split_answers(std::vector<std::size_t> cuts, milliseconds gap)
{
    answer_cuts = std::move(cuts);
    answer_gap = gap;
}

// The pieces of an answer follow one another, and those of the answer
// before: a link delivers in order.
void terminal_session::schedule_in_pieces(const std::string& reply)
{
    auto at = clock::now() + answer_delay;
    // Starting no earlier than the last queued entry keeps the queue in due order, and
    // send_due_answers relies on that by checking only the front.
    if (!answers_on_the_way.empty())
        at = std::max(at, answers_on_the_way.back().first);
    std::size_t from = 0;
    for (const std::size_t cut : answer_cuts) {
        // Cuts are offsets into the answer and should rise; a cut at or before the previous one,
        // or at or past the end, is skipped. With cuts {1, 2} and gap 80 ms, "\x1b[?1;2c" goes as
        // "\x1b" at the start, "[" 80 ms later and the rest at 160 ms.
        if (cut <= from || cut >= reply.size())
            continue;
        answers_on_the_way.emplace_back(at, reply.substr(from, cut - from));
        at += answer_gap;
        from = cut;
    }
    // The rest is queued even when every cut was skipped, so the whole answer still goes.
    answers_on_the_way.emplace_back(at, reply.substr(from));
}

void terminal_session::send_due_answers()
{
    const auto now = clock::now();
    // Only the front is checked: entries are queued in due order, so the first one not yet due
    // ends the loop.
    while (!answers_on_the_way.empty() && answers_on_the_way.front().first <= now) {
        std::string_view bytes = answers_on_the_way.front().second;
        while (!bytes.empty()) {
            const ssize_t sent = write(master_fd, bytes.data(), bytes.size());
            if (sent <= 0)
                break;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        answers_on_the_way.erase(answers_on_the_way.begin());
    }
}

// bash reads no start files, so the prompt comes from the environment and
// readline's settings from a file of the session's own.
void terminal_session::start_shell(const std::vector<std::string>& environment)
{
    const std::string inputrc = working_directory + "/.inputrc-glyphstorm-test";
    // With bracketed paste off, typed text reaches readline as plain keys, with no markers around
    // it.
    std::ofstream(inputrc) << "set enable-bracketed-paste off\n";
    std::vector<std::string> settings = environment;
    settings.push_back("PS1=" + std::string(shell_prompt));
    settings.push_back("INPUTRC=" + inputrc);
    std::vector<char*> envp;
    for (std::string& setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);
    // --norc and --noprofile keep start files out, and -i makes bash interactive, so it takes job
    // control of the terminal.
    std::string words[] = {"/bin/bash", "--norc", "--noprofile", "-i"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int slave = slave_fd;
    const char* directory = working_directory.c_str();
    shell_pid = fork();
    // Like run_shell, the child makes the slave its controlling terminal in a new session, but
    // leaves signals to bash.
    if (shell_pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(slave, fd);
        if (chdir(directory) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (shell_pid < 0)
        throw failure("cannot fork");
    // Waits until bash holds the foreground and the cursor line is exactly the prompt.
    if (!wait_for_shell())
        throw std::runtime_error("the shell did not start: " + screen_text());
}

// The foreground group is the shell's pid only while bash itself reads the terminal, not while a
// job it started holds it.
bool terminal_session::shell_has_terminal() const { return tcgetpgrp(master_fd) == shell_pid; }

bool terminal_session::wait_for_shell(milliseconds timeout)
{
    return wait_until([&] { return shell_has_terminal() && cursor_line() == shell_prompt; }, timeout);
}

bool terminal_session::wait_for_prompt(milliseconds timeout)
{
    // Only the start of the line must match, so text typed after the prompt still counts.
    return wait_until([&] { return shell_has_terminal() && cursor_line().starts_with(shell_prompt); },
                      timeout);
}

// A shell that has read every byte and sleeps has echoed them: readline
// writes what it makes of the keys before it waits for more.
bool terminal_session::wait_for_answers_taken(milliseconds timeout)
{
    const bool taken = wait_until(
        [&] { return answers_on_the_way.empty() && keys_unread() == 0 && process_state(shell_pid) == 'S'; },
        timeout);
    // This last pump reads what bash echoed just before it slept, so the screen shows it.
    while (pump(milliseconds{0})) {
    }
    return taken;
}

void terminal_session::run_in_shell(std::string_view command)
{
    // The modes bash leaves before it runs a command, kept for comparing with after the program
    // ends.
    modes_at_prompt = slave_termios();
    type(command);
    type("\r");
    wait_until([&] { return !shell_has_terminal(); });
    // Once bash gives the foreground to the command's job, that group's id is taken as the
    // program's pid.
    program_pid = tcgetpgrp(master_fd);
}

std::string terminal_session::cursor_line() const
{
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(emulator), &cursor);
    // row counts from 1, while libvterm's cursor counts from 0.
    std::string line = row(cursor.row + 1);
    // The blanks the line ends in, but the prompt's own.
    const std::size_t last = line.find_last_not_of(' ');
    line.erase(last == std::string::npos ? 0 : last + 1);
    // A line that is the prompt without its last blank gets that blank back, so a bare prompt
    // compares equal to shell_prompt.
    if (line + ' ' == shell_prompt)
        line += ' ';
    return line;
}

// A pid record sets program_pid. A status record is read with the wait macros: a stop or a
// continue flips stopped, and an exit or a signal sets end.
void terminal_session::take_report(int kind, int value)
{
    if (kind == report_pid) {
        program_pid = value;
        return;
    }
    if (WIFSTOPPED(value))
        stopped = true;
    else if (WIFCONTINUED(value))
        stopped = false;
    else if (WIFEXITED(value))
        end = exited_with(WEXITSTATUS(value));
    else if (WIFSIGNALED(value))
        end = killed_by(WTERMSIG(value));
}

void terminal_session::type(std::string_view bytes)
{
    // Keys typed while an answer comes in pieces come after it, as on any link.
    if (!answer_cuts.empty() && !answers_on_the_way.empty()) {
        // Queued with the last piece's due time and after it, so send_due_answers writes the keys
        // in the order they were typed.
        answers_on_the_way.emplace_back(answers_on_the_way.back().first, std::string(bytes));
        return;
    }
    // When the terminal's buffer is full, write fails with EAGAIN on the non-blocking master; pump
    // then reads the program's output so it can go on reading keys, until patience runs out.
    const deadline taken(patience);
    while (!bytes.empty()) {
        const ssize_t sent = write(master_fd, bytes.data(), bytes.size());
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            throw failure("cannot type at the terminal");
        if (taken.passed())
            throw std::runtime_error("the program takes no more keys");
        // The program may be waiting for its output to be read.
        pump(milliseconds{10});
    }
}

bool terminal_session::wait_until(const std::function<bool()>& done, milliseconds timeout)
{
    const deadline limit(timeout);
    for (;;) {
        // The condition is checked before any pump, so one that is already true returns at once.
        if (done())
            return true;
        // Once the program has ended, only what it already wrote can still come, so all of that is
        // read and the condition asked one last time.
        if (end.how != exit_status::running) {
            while (pump(milliseconds{0})) {
            }
            return done();
        }
        if (limit.passed()) {
            // What came while the test itself waited for the processor.
            while (pump(milliseconds{0})) {
            }
            return done();
        }
        // Some conditions (modes, processor time) change without output.
        pump(std::min(recheck, limit.left()));
    }
}

bool terminal_session::wait_for_text(std::string_view text, milliseconds timeout)
{
    return wait_until([&] { return screen_contains(text); }, timeout);
}

void terminal_session::settle(milliseconds quiet, milliseconds timeout)
{
    const deadline limit(timeout);
    const milliseconds still = scaled(quiet);
    // Each pump that read something starts the quiet again; this returns after the scaled quiet
    // time with no output, or when timeout passes.
    while (!limit.passed() && pump(std::min(still, limit.left()))) {
    }
}

// Reads for the whole time whatever comes, where settle stops at the first quiet stretch.
void terminal_session::read_for(milliseconds time)
{
    const auto until = clock::now() + time;
    while (clock::now() < until)
        pump(left_until(until));
}

std::string terminal_session::cell(int column, int row_number) const
{
    std::string text;
    VTermScreenCell found{};
    // Columns and rows count from 1; a cell off the screen gives an empty string.
    if (column < 1 || column > columns || row_number < 1 || row_number > rows ||
        !vterm_screen_get_cell(screen, VTermPos{row_number - 1, column - 1}, &found))
        return text;
    // The right half of a wide character holds nothing of its own.
    if (found.chars[0] == std::numeric_limits<std::uint32_t>::max())
        return text;
    // An empty cell reads as a blank, so rows keep their width.
    if (found.chars[0] == 0)
        return " ";
    // A cell holds a base character and any combining ones after it, up to the first 0.
    for (std::uint32_t code : found.chars) {
        if (code == 0)
            break;
        append_utf8(code, text);
    }
    return text;
}

// A cell counts as coloured when either colour differs from the default, whatever the other is.
bool terminal_session::cell_coloured(int column, int row_number) const
{
    VTermScreenCell found{};
    if (!vterm_screen_get_cell(screen, VTermPos{row_number - 1, column - 1}, &found))
        return false;
    return !VTERM_COLOR_IS_DEFAULT_FG(&found.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&found.bg);
}

// Describes the foreground as text for messages: "default", "index 1" or "rgb 255,0,0".
std::string terminal_session::cell_foreground(int column, int row_number) const
{
    VTermScreenCell found{};
    if (!vterm_screen_get_cell(screen, VTermPos{row_number - 1, column - 1}, &found))
        return {};
    if (VTERM_COLOR_IS_DEFAULT_FG(&found.fg))
        return "default";
    if (VTERM_COLOR_IS_INDEXED(&found.fg))
        return "index " + std::to_string(found.fg.indexed.idx);
    return "rgb " + std::to_string(found.fg.rgb.red) + ',' + std::to_string(found.fg.rgb.green) + ',' +
           std::to_string(found.fg.rgb.blue);
}

// Joins one row's cells; a wide character's right half adds nothing, so the character appears
// once.
std::string terminal_session::row(int row_number) const
{
    std::string text;
    for (int column = 1; column <= columns; ++column)
        text += cell(column, row_number);
    return text;
}

// Every row ends in a newline, the last one included, so a search matches across rows only if its
// text holds the newline.
std::string terminal_session::screen_text() const
{
    std::string text;
    for (int row_number = 1; row_number <= rows; ++row_number) {
        text += row(row_number);
        text += '\n';
    }
    return text;
}

bool terminal_session::screen_contains(std::string_view text) const
{
    return screen_text().find(text) != std::string::npos;
}

// Gives the column first, then the row, both counted from 1.
terminal_session::position terminal_session::cursor() const
{
    VTermPos at{};
    vterm_state_get_cursorpos(vterm_obtain_state(emulator), &at);
    return {at.col + 1, at.row + 1};
}

// Feeds the emulator as if the program had written the bytes; nothing reaches the program except
// answers that forward_reply sends.
void terminal_session::write_behind_its_back(std::string_view bytes)
{
    vterm_input_write(emulator, bytes.data(), bytes.size());
}

// Both the emulator and the kernel's terminal get the new size; TIOCSWINSZ makes the kernel signal
// SIGWINCH to the foreground group.
void terminal_session::resize(int new_columns, int new_rows)
{
    columns = new_columns;
    rows = new_rows;
    vterm_set_size(emulator, rows, columns);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_fd, TIOCSWINSZ, &size);
}

// Closing the master hangs up the terminal for the slave side, and the -1 keeps it out of pump's
// poll and out of release.
void terminal_session::hang_up()
{
    if (master_fd >= 0)
        close(master_fd);
    master_fd = -1;
}

// Sent only to the program's own pid, not to its group, and only while no end has been reported.
void terminal_session::signal(int number)
{
    if (program_pid > 0 && end.how == exit_status::running)
        kill(program_pid, number);
}

// Returns end as it stands, which is still running if the timeout passed first.
exit_status terminal_session::wait_exit(milliseconds timeout)
{
    wait_until([&] { return end.how != exit_status::running; }, timeout);
    return end;
}

bool terminal_session::wait_stopped(milliseconds timeout)
{
    // bash sends no reports, so under it the stopped state is read from /proc.
    if (interactive_shell)
        return wait_until([&] { return process_state(program_pid) == 'T'; }, timeout);
    wait_until([&] { return stopped; }, timeout);
    return stopped;
}

void terminal_session::resume()
{
    // Waits with the default timeout for the report that the program has continued.
    signal(SIGCONT);
    wait_until([&] { return !stopped; });
}

// Adds voluntary and involuntary context switches together and notes whether the state is
// sleeping; if any of the three fields is missing, as when the program has gone, the result is
// nullopt.
std::optional<scheduling> terminal_session::scheduling_now() const
{
    std::ifstream file("/proc/" + std::to_string(program_pid) + "/status");
    scheduling found{false, 0};
    int fields = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "State:") {
            std::string state;
            words >> state;
            found.asleep = state == "S";
            ++fields;
        }
        else if (name == "voluntary_ctxt_switches:" || name == "nonvoluntary_ctxt_switches:") {
            long count = 0;
            words >> count;
            found.switches += count;
            ++fields;
        }
    }
    if (fields != 3)
        return std::nullopt;
    return found;
}

// The bytes the game has written that the terminal has not read yet.
int terminal_session::output_unread() const
{
    // FIONREAD on the master counts the bytes written to the slave that are not yet read; an ioctl
    // that fails counts as 0.
    int count = 0;
    return ioctl(master_fd, FIONREAD, &count) == 0 ? count : 0;
}

// In canonical mode, as a shell's terminal is while no line editor reads
// it, the terminal counts only whole lines as ready, and an answer has no
// line end: it is counted with canonical input off for the moment. A real
// shell sets its line editor's modes, or puts its own back, as it likes:
// modes put back here just after it set its own would undo them, so on its
// terminal in canonical mode nothing is counted (-1) until its line editor
// has the terminal again.
int terminal_session::keys_unread() const
{
    termios modes{};
    tcgetattr(slave_fd, &modes);
    const bool canonical = modes.c_lflag & ICANON;
    if (canonical && interactive_shell)
        return -1;
    if (canonical) {
        termios counting = modes;
        counting.c_lflag &= ~tcflag_t{ICANON};
        tcsetattr(slave_fd, TCSANOW, &counting);
    }
    int count = 0;
    // FIONREAD on the slave counts the typed bytes the program has not yet read.
    const bool counted = ioctl(slave_fd, FIONREAD, &count) == 0;
    if (canonical)
        tcsetattr(slave_fd, TCSANOW, &modes);
    // A count that failed gives -1, to tell it apart from a real 0.
    return counted ? count : -1;
}

std::optional<long> terminal_session::peak_memory_kb() const
{
    // VmHWM is the peak resident size in kB; stol reads the number after the field name, skipping
    // the blanks before it.
    std::ifstream file("/proc/" + std::to_string(program_pid) + "/status");
    for (std::string line; std::getline(file, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return std::nullopt;
}

termios terminal_session::slave_termios() const
{
    // Read on the slave side, which is where the program sets its modes.
    termios modes{};
    tcgetattr(slave_fd, &modes);
    return modes;
}

// TCSANOW applies the modes at once, without waiting for output to drain.
void terminal_session::set_slave_termios(const termios& modes) { tcsetattr(slave_fd, TCSANOW, &modes); }
