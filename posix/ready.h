#pragma once

#include <sys/select.h>

// Whether a descriptor can be read or written without waiting. These ask
// select(), never poll(): macOS's poll() does not support devices and
// answers POLLNVAL for terminals, while select() serves them on every
// system.

// select() keeps descriptors below FD_SETSIZE only; any other would be
// written past the end of its set.
inline bool select_can_watch(int file) { return file >= 0 && file < FD_SETSIZE; }

// 1 when `file` is ready within `milliseconds`, 0 when not (or when select()
// cannot watch it), -1 on an error, as select() tells it. Safe inside a
// signal handler.
inline int ready_within(int file, bool for_writing, long milliseconds)
{
    if (!select_can_watch(file))
        return 0;
    fd_set watched;
    FD_ZERO(&watched);
    FD_SET(file, &watched);
    timeval wait{milliseconds / 1000, static_cast<decltype(timeval::tv_usec)>(milliseconds % 1000 * 1000)};
    return select(file + 1, for_writing ? nullptr : &watched, for_writing ? &watched : nullptr, nullptr,
                  &wait);
}

// Whether `file` is ready now, as ready_within tells it.
inline int ready_now(int file, bool for_writing) { return ready_within(file, for_writing, 0); }
