#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

// Reads and writes that see a whole buffer through, for the console and the
// high-score file alike. Only read, write, pread and pwrite are called, so
// write_all is safe inside a signal handler.

// All of `bytes`, or false at the first failure or at a descriptor that
// takes nothing more now.
inline bool write_all(int file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(file, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// All of `bytes` at `offset` on, whatever the file offset is.
inline bool write_all_at(int file, std::string_view bytes, off_t offset)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put =
            ::pwrite(file, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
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
