// Every byte of a write, across short writes and signals. False on an error.
// Header only: the converter and the protocol driver adapter use it without
// the door's libraries.
#pragma once
#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <unistd.h>

// Up to a second for a full descriptor to take more; false when it did not.
inline bool WaitWritable(int fd)
{
    pollfd ready{fd, POLLOUT, 0};
    return poll(&ready, 1, 1000) > 0;
}

// whenFull() is asked each time a non-blocking descriptor is full: it waits
// and says whether to go on (true) or give up (false).
template <class WhenFull> bool WriteAllOr(int fd, const void* data, size_t size, WhenFull whenFull)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!whenFull()) return false;
            continue;
        }
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A full descriptor is waited for as long as it takes.
inline bool WriteAll(int fd, const void* data, size_t size)
{
    return WriteAllOr(fd, data, size, [fd] {
        WaitWritable(fd);
        return true;
    });
}
