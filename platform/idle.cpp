// The idle call: send pending output, paint, then sleep until a key, a wake
// (received byte, signal) or the next BIOS tick.
#include "platform/idle.h"

#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/keyboard.h"
#include "platform/render.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

constexpr int MaxFlushHooks = 8;
static IdleHook flushHooks[MaxFlushHooks];
static int flushHookCount = 0;

// One BIOS tick: 65536 / 1193182 s.
constexpr int64_t TickNs = 54925493;

static std::atomic<int> wakeFd{-1};

static int OpenWakeFd()
{
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    wakeFd.store(fd);
    return fd;
}

// Ready before main, so the receiver thread and signal handlers can always wake us.
static const int wakeReady = OpenWakeFd();

void PlatformWake()
{
    int fd = wakeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(fd, &one, sizeof one);
        (void)n;
    }
}

void IdleAddFlushHook(IdleHook hook)
{
    for (int i = 0; i < flushHookCount; i++)
        if (flushHooks[i] == hook)
            return;
    if (flushHookCount < MaxFlushHooks)
        flushHooks[flushHookCount++] = hook;
}

void PlatformFlushAll()
{
    for (int i = 0; i < flushHookCount; i++)
        flushHooks[i]();
    RenderFlush();
}

static int64_t wakeAtMs = -1;

void IdleWakeAt(int64_t monotonicMs)
{
    if (wakeAtMs < 0 || monotonicMs < wakeAtMs)
        wakeAtMs = monotonicMs;
}

static timespec UntilNextTick()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    int64_t wait = TickNs - ns % TickNs;
    if (wakeAtMs >= 0) {
        int64_t untilWake = wakeAtMs * 1000000 - ns;
        wakeAtMs = -1;
        if (untilWake < wait)
            wait = untilWake > 0 ? untilWake : 0;
    }
    return timespec{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
}

void PlatformIdle()
{
    (void)wakeReady;
    PlatformFlushAll();
    if (KbdKeyWaiting()) {
        wakeAtMs = -1;
        return;
    }
    int keyFd = KbdInputFd();
    if (KbdHaltWhenEmpty && keyFd < 0)
        Halt(97);

    pollfd fds[2];
    int count = 0;
    int wfd = wakeFd.load();
    if (wfd >= 0)
        fds[count++] = pollfd{wfd, POLLIN, 0};
    if (keyFd >= 0)
        fds[count++] = pollfd{keyFd, POLLIN, 0};
    timespec timeout = UntilNextTick();
    int ready = ppoll(fds, count, &timeout, nullptr);
    if (ready <= 0)
        return;
    if (wfd >= 0 && (fds[0].revents & POLLIN)) {
        uint64_t value;
        ssize_t n = read(wfd, &value, sizeof value);
        (void)n;
    }
    // A terminal that hung up would make every poll return at once.
    if (keyFd >= 0 && (fds[count - 1].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
        !(fds[count - 1].revents & POLLIN))
        KbdKeyWaiting();   // the read sees the hang-up and stops using the terminal
}
