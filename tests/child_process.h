#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/ptrace.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "test_time.h"

// Other processes for the tests of the high-score file: a second game, a
// game killed in the middle of a save, a game run by another user.

// Starts `work` in a child process, which exits with what `work` returns,
// skipping everything the test runner would do at exit.
template <typename Work> pid_t start_child(Work work)
{
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work());
    return child;
}

// The child's wait status.
inline int wait_for_child(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

template <typename Work> int in_child(Work work) { return wait_for_child(start_child(work)); }

inline bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Whether the system shows which processes wait for a flock lock, as
// Linux's /proc/locks does; macOS and the BSDs show none.
inline bool lock_waits_shown() { return std::filesystem::exists("/proc/locks"); }

inline bool waits_for_a_lock(pid_t process)
{
    std::ifstream locks("/proc/locks");
    const std::string number = " " + std::to_string(process) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("-> FLOCK") != std::string::npos && line.find(number) != std::string::npos)
            return true;
    return false;
}

// True once `process` waits for a flock lock; false when it has not within
// a few seconds. Where no system file shows the waits, nothing tells when
// the process reaches its wait, and it is given a while to instead.
inline bool until_it_waits_for_a_lock(pid_t process)
{
    using namespace std::chrono_literals;
    if (!lock_waits_shown()) {
        std::this_thread::sleep_for(scaled(300ms));
        return true;
    }
    return wait_for([process] { return waits_for_a_lock(process); }, 5s);
}

// The child's wait status once it has ended, or nothing if it has not
// within `idle` (scaled); a child that has not is left running.
inline std::optional<int> ended_within(pid_t child, std::chrono::milliseconds idle)
{
    int status = 0;
    if (!wait_for([&] { return ::waitpid(child, &status, WNOHANG) == child; }, idle))
        return std::nullopt;
    return status;
}

#if defined(__linux__)
// In the child of killed_at_system_call: stops until the test traces it,
// which counts the system calls from here on.
inline void wait_to_be_traced()
{
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
}

// Starts `work` in a child process, which calls wait_to_be_traced, and kills
// it with SIGKILL as it enters its `count`th system call after that. True
// when it was killed, false when it ended first.
template <typename Work> bool killed_at_system_call(int count, Work work)
{
    const pid_t child = start_child(work);
    int status = wait_for_child(child);
    if (!WIFSTOPPED(status))
        return false;
    const auto options = static_cast<std::uintptr_t>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options));
    int entered = 0;
    bool entering = true;
    std::uintptr_t passed_on = 0;  // a signal the child got meanwhile, delivered as it resumes
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(passed_on));
        passed_on = 0;
        status = wait_for_child(child);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            return false;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            passed_on = static_cast<std::uintptr_t>(WSTOPSIG(status));
            continue;
        }
        if (entering && ++entered == count)
            break;
        entering = !entering;
    }
    ::kill(child, SIGKILL);
    do
        status = wait_for_child(child);
    while (!WIFEXITED(status) && !WIFSIGNALED(status));
    return true;
}
#endif

// The unprivileged user nobody (65534:65534), so that permissions bind;
// when the tests do not run as root they bind already.
inline bool become_nobody()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// A folder that takes no new file from such a user, and a file any user
// may write.
inline constexpr std::filesystem::perms read_only_folder =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
    std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
    std::filesystem::perms::others_read | std::filesystem::perms::others_exec;
inline constexpr std::filesystem::perms writable_by_all =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::group_write |
    std::filesystem::perms::others_read | std::filesystem::perms::others_write;

// The ends of a pipe, closed when it goes.
struct test_pipe {
    int ends[2] = {-1, -1};
    test_pipe()
    {
        if (::pipe(ends) != 0)
            ends[0] = ends[1] = -1;
    }
    ~test_pipe() { close_both(); }
    test_pipe(const test_pipe&) = delete;
    test_pipe& operator=(const test_pipe&) = delete;

    void close_end(int which)
    {
        if (ends[which] >= 0)
            ::close(ends[which]);
        ends[which] = -1;
    }
    void close_both()
    {
        close_end(0);
        close_end(1);
    }
    void send(const std::string& bytes) const
    {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t put = ::write(ends[1], bytes.data() + done, bytes.size() - done);
            if (put <= 0)
                return;
            done += static_cast<std::size_t>(put);
        }
    }
    // Everything until the writing end closes.
    std::string receive_all() const
    {
        std::string bytes;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        return bytes;
    }
    // Waits for one byte; false when the writing end closed first.
    bool receive_byte() const
    {
        char byte = 0;
        return ::read(ends[0], &byte, 1) == 1;
    }
};

// What a directory holds, entry by entry, so a test can tell what a game
// touched: each name's inode, type and bytes (a link's target; nothing for
// a directory or a fifo, which are never opened).
struct folder_entry {
    ino_t inode;
    mode_t type;
    std::string bytes;
    bool operator==(const folder_entry&) const = default;
};

using folder_picture = std::map<std::string, folder_entry>;

inline folder_picture picture_of(const std::filesystem::path& folder)
{
    folder_picture picture;
    for (const std::filesystem::directory_entry& found : std::filesystem::directory_iterator(folder)) {
        struct stat status {};
        ::lstat(found.path().c_str(), &status);
        folder_entry entry{status.st_ino, status.st_mode & S_IFMT, {}};
        if (S_ISREG(status.st_mode)) {
            std::FILE* file = std::fopen(found.path().c_str(), "rb");
            if (file != nullptr) {
                char buffer[4096];
                std::size_t got = 0;
                while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                    entry.bytes.append(buffer, got);
                std::fclose(file);
            }
        }
        else if (S_ISLNK(status.st_mode)) {
            entry.bytes = std::filesystem::read_symlink(found.path()).string();
        }
        picture[found.path().filename().string()] = entry;
    }
    return picture;
}
