// The wake-up: one eventfd, made before main so a signal handler can always
// use it.
#include "platform/wake.h"

#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

std::atomic<int> wakeFd{eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};

} // namespace

void PlatformWake()
{
    int fd = wakeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(fd, &one, sizeof one);
        (void)n;
    }
}

int WakeFd()
{
    return wakeFd.load(std::memory_order_relaxed);
}

void WakeConsume()
{
    uint64_t value;
    ssize_t n = read(WakeFd(), &value, sizeof value);
    (void)n;
}
