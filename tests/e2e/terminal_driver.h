#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Runs a program in a pseudo-terminal of its own, the way a person at a
// terminal would: keys go in, the output is read by a terminal emulator
// (libvterm) and the tests look at its screen. A small stand-in shell sits
// between the test and the program so that Ctrl+Z stops it as in a real
// shell, and reports each stop, continue and exit.

struct VTerm;
struct VTermScreen;

// Keys as a terminal sends them.
inline constexpr std::string_view key_up = "\x1b[A";
inline constexpr std::string_view key_down = "\x1b[B";
inline constexpr std::string_view key_right = "\x1b[C";
inline constexpr std::string_view key_left = "\x1b[D";
inline constexpr std::string_view key_enter = "\r";
inline constexpr std::string_view key_escape = "\x1b";
inline constexpr std::string_view key_ctrl_c = "\x03";
inline constexpr std::string_view key_ctrl_l = "\x0c";
inline constexpr std::string_view key_ctrl_z = "\x1a";

// How long a wait goes on before the test calls it stuck, on an idle
// machine. Every wait of a session takes its time for an idle machine and
// stretches it by time_factor() (test_time.h).
inline constexpr std::chrono::milliseconds patience{3000};

// A folder of its own for one test, removed with all it holds.
class scratch_directory {
public:
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    const std::string& path() const { return folder; }
    void write_file(const std::string& name, std::string_view contents) const;
    // Empty when the file is missing.
    std::string read_file(const std::string& name) const;

private:
    std::string folder;
};

struct session_options {
    int columns = 80;
    int rows = 25;
    std::string program{};  // empty: the game
    std::vector<std::string> arguments{};
    std::string directory{};  // working directory; empty: a scratch directory of the session's own
    // Over the defaults TERM=xterm-256color, LANG=C.UTF-8, HOME=the working
    // directory, PATH as the test's; nullopt removes a variable.
    std::map<std::string, std::optional<std::string>> environment{};
    bool stdin_from_null = false;  // standard input from /dev/null, not the terminal
    bool stdout_to_null = false;   // standard output to /dev/null, not the terminal
    bool capture_stderr = false;   // standard error to error_output(), not the terminal
    // The most bytes a file may grow to, as ulimit -f sets it; nullopt: as the test's.
    std::optional<rlim_t> file_size_limit{};
    // How long the terminal takes to answer what it is asked, as at the far
    // end of a link with that round trip.
    std::chrono::milliseconds answer_delay{0};
    // False: the terminal answers nothing it is asked, as some never do.
    bool answers = true;
    // False: the terminal has no alternate screen and ignores the switch to
    // it, as GNU screen with it turned off, mosh or the Linux console.
    bool alternate_screen = true;
    // What the terminal answers a request for its attributes; empty: the
    // emulator's own answer. xterm_attributes_answer is today's xterm's.
    std::string attributes_answer{};
    // Each answer cut at these offsets, its pieces `answer_gap` apart, as a
    // link that holds packets back delivers it, and keys typed meanwhile
    // after it; none: whole.
    std::vector<std::size_t> answer_cuts{};
    std::chrono::milliseconds answer_gap{0};
    // An interactive bash (no start files, the prompt shell_prompt,
    // bracketed paste off) leads the session in place of the stand-in
    // shell; run_in_shell starts the program from it.
    bool interactive_shell = false;
};

inline constexpr std::string_view shell_prompt = "glyph$ ";

inline constexpr std::string_view xterm_attributes_answer = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// How the program is scheduled, as Linux tells in /proc/<pid>/status.
struct scheduling {
    bool asleep;    // in a wait, off the processor
    long switches;  // how often it has left the processor, of its own accord or not
};

struct exit_status {
    enum kind { running, exited, killed };
    kind how = running;
    int value = 0;  // the exit code, or the signal

    bool operator==(const exit_status&) const = default;
};

exit_status exited_with(int code);
exit_status killed_by(int signal);
std::ostream& operator<<(std::ostream& out, const exit_status& status);

// Equal terminal modes: flags, control characters and speeds.
bool same_modes(const termios& a, const termios& b);
std::string describe_modes(const termios& modes);

class terminal_session {
public:
    explicit terminal_session(const session_options& options = {});
    // Kills the program if it still runs.
    ~terminal_session();
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    // Keys, as typed at the terminal.
    void type(std::string_view bytes);

    // Reads output until the screen shows `text`, or `done` holds; false when
    // the time runs out or the program has ended without it.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = patience);
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = patience);
    // Reads output until none has come for `quiet`; both stretched.
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds{100},
                std::chrono::milliseconds timeout = patience);
    // Reads output for `time` exactly, whatever comes: what the test watches
    // for a fixed while, not stretched.
    void read_for(std::chrono::milliseconds time);

    // The screen as the emulator shows it, 1-based, as UTF-8 text.
    std::string row(int row) const;
    std::string cell(int column, int row) const;
    std::string screen_text() const;  // the rows joined by newlines
    bool screen_contains(std::string_view text) const;
    bool cell_coloured(int column, int row) const;  // not in the default colours
    // The cell's foreground: "default", "index N" or "rgb R,G,B"; empty off the screen.
    std::string cell_foreground(int column, int row) const;
    bool cursor_visible() const { return cursor_shown; }
    // Where the cursor stands, 1-based.
    struct position {
        int column;
        int row;
    };
    position cursor() const;
    bool alternate_screen() const { return alternate; }
    const std::string& output() const { return received; }  // every byte the program wrote

    // Bytes the emulator takes as if the program had written them: what
    // another program writing to the same terminal leaves on its screen.
    void write_behind_its_back(std::string_view bytes);

    // While held, the program's output stays unread, as at a terminal that has
    // stopped reading: once the pseudo-terminal's buffer is full the program's
    // writes wait.
    void hold_output(bool held) { output_held = held; }

    // From now on the program's output is read at `bytes_per_second` at most,
    // as by a terminal at the end of a slow link; 0 reads it as fast as it comes.
    void read_slowly(long long bytes_per_second);

    // Bytes typed, or answered by the terminal, that nobody has read yet;
    // -1 while a real shell's terminal is in canonical mode (see the source).
    int keys_unread() const;
    // Bytes the program wrote that the terminal has not read yet.
    int output_unread() const;

    // From now on each answer is cut at `cuts`, its pieces `gap` apart, as
    // the options' answer_cuts and answer_gap; none: whole again.
    void split_answers(std::vector<std::size_t> cuts, std::chrono::milliseconds gap);

    // Changes the window size; the kernel tells the program with SIGWINCH.
    void resize(int columns, int rows);

    // The terminal goes away, as when its window closes or the link drops:
    // from now on the program reads the end of its input and its writes
    // fail. Nothing more can be typed or read off the screen.
    void hang_up();

    // With interactive_shell: types `command` and Enter at the prompt, and
    // waits until the job it starts has the terminal; pid() is then its
    // leader. True once the shell has the terminal back, and what its
    // cursor's line shows then.
    void run_in_shell(std::string_view command);
    bool shell_has_terminal() const;
    bool wait_for_shell(std::chrono::milliseconds timeout = patience);
    // The shell has the terminal and its prompt begins the cursor's line,
    // whatever follows it there.
    bool wait_for_prompt(std::chrono::milliseconds timeout = patience);
    // Once the shell's prompt has come after all the program wrote, so that
    // every request the program sent has been answered: waits until each
    // answer has reached the pseudo-terminal, the shell has read them all and
    // waits for keys again, and what it made of them shows.
    bool wait_for_answers_taken(std::chrono::milliseconds timeout = patience);
    std::string cursor_line() const;
    // The modes the shell had at its prompt before run_in_shell.
    const termios& shell_modes() const { return modes_at_prompt; }

    pid_t pid() const { return program_pid; }
    void signal(int number);
    exit_status wait_exit(std::chrono::milliseconds timeout = patience);
    // True once the program is stopped (Ctrl+Z); resume() continues it as fg would.
    bool wait_stopped(std::chrono::milliseconds timeout = patience);
    void resume();
    exit_status status() const { return end; }
    // Empty once the program has gone, and on systems without /proc.
    std::optional<scheduling> scheduling_now() const;
    // The most memory the program has held at once, in kilobytes; empty as
    // scheduling_now is.
    std::optional<long> peak_memory_kb() const;

    // The terminal's modes now, and as they were before the program started.
    termios slave_termios() const;
    const termios& initial_termios() const { return initial_modes; }
    // As a shell does while the program is stopped.
    void set_slave_termios(const termios& modes);

    const std::string& error_output() const { return errors; }
    const std::string& directory() const { return working_directory; }

private:
    void start(const session_options& options);
    void release();
    // Waits up to `wait` for news, then takes all there is; true if output came.
    bool pump(std::chrono::milliseconds wait);
    void take_report(int kind, int value);
    void start_shell(const std::vector<std::string>& environment);
    // The answers whose time has come go to the program.
    void send_due_answers();
    void schedule_in_pieces(const std::string& reply);
    friend struct emulator_callbacks;

    std::optional<scratch_directory> own_directory;
    std::string working_directory;
    int master_fd = -1;
    int slave_fd = -1;
    int report_fd = -1;
    int errors_fd = -1;
    pid_t shell_pid = -1;
    pid_t program_pid = -1;
    bool stopped = false;
    bool output_held = false;
    long long read_rate = 0;  // bytes a second; 0: no limit
    double read_allowance = 0;
    std::chrono::steady_clock::time_point allowance_at{};
    exit_status end;
    termios initial_modes{};
    VTerm* emulator = nullptr;
    VTermScreen* screen = nullptr;
    int columns = 0;
    int rows = 0;
    bool cursor_shown = true;
    bool alternate = false;
    std::string received;
    std::string errors;
    std::chrono::milliseconds answer_delay{0};
    bool answers = true;
    std::string attributes_answer;
    std::vector<std::size_t> answer_cuts;
    std::chrono::milliseconds answer_gap{0};
    bool interactive_shell = false;
    termios modes_at_prompt{};
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> answers_on_the_way;
};
