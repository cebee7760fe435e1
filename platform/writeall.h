// Every byte of a write, across short writes and signals; a non-blocking
// descriptor that is full is waited for. False on an error. Header only:
// the converter and the protocol driver adapter use it without the door's
// libraries.
#pragma once
#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <unistd.h>

inline bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, 1000);
            continue;
        }
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
