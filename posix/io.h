#pragma once

#include "posix/ready.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// Reads and writes that see a whole buffer through, for the console and the
// high-score file alike. Only read, write, pread, pwrite, select and the
// clock are called, so write_all is safe inside a signal handler.

// The time left until `deadline`, rounded up to whole milliseconds, from 0
// to as many as an int counts: what a wait is given, so that it never
// wakes before the deadline.
inline std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::chrono::milliseconds{
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, std::numeric_limits<int>::max())};
}

// Where a whole write goes and how long it may take: from `offset` on,
// whatever the file offset is, when one is given; and until `deadline`, a
// descriptor that takes nothing more now is waited for, where without one
// it fails the write at once.
struct write_plan {
    std::optional<off_t> offset;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// All of `bytes`, or false at the first failure.
inline bool write_all(int file, std::string_view bytes, const write_plan& plan = {})
{
    for (std::size_t done = 0; done < bytes.size();) {
        const char* rest = bytes.data() + done;
        const std::size_t size = bytes.size() - done;
        const ssize_t put = plan.offset ? ::pwrite(file, rest, size, *plan.offset + static_cast<off_t>(done))
                                        : ::write(file, rest, size);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        const bool full = put == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
        if (!full || !plan.deadline)
            return false;
        const std::chrono::milliseconds left = time_left(*plan.deadline);
        if (left.count() == 0)
            return false;
        ready_within(file, true, left.count());
    }
    return true;
}

// Fills `bytes` from `offset` on, up to its size or the end of the file; the
// count read, or -1.
inline ssize_t read_all_at(int file, std::string& bytes, off_t offset)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got =
            ::pread(file, bytes.data() + filled, bytes.size() - filled, offset + static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}
