// The idle call: send pending output, paint, then sleep until a key, a wake
// (received byte, signal, line event) or the moment the waiting loop asked for.
#include "platform/idle.h"

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/exitchain.h"
#include "platform/keyboard.h"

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
        if (flushHooks[i] == hook) return;
    if (flushHookCount < MaxFlushHooks) flushHooks[flushHookCount++] = hook;
}

static IdleHook paintHook = nullptr;

void IdleSetPaint(IdleHook paint)
{
    paintHook = paint;
}

void PlatformFlushAll()
{
    for (int i = 0; i < flushHookCount; i++) flushHooks[i]();
    if (paintHook) paintHook();
}

// A pause and the end of the program flush as every wait does.
[[maybe_unused]] static const bool flushSet = (ClockSetFlush(PlatformFlushAll), ExitChainSetFlush(PlatformFlushAll), true);

static int64_t wakeAtMs = -1;

void IdleWakeAt(int64_t monotonicMs)
{
    if (monotonicMs < 0) return; // no moment
    if (wakeAtMs < 0 || monotonicMs < wakeAtMs) wakeAtMs = monotonicMs;
}

// No tick of its own: the wait ends at a key, a wake or the moment a waiting
// loop asked for; without one it blocks until something happens.
static bool UntilWakeAt(timespec& wait)
{
    if (wakeAtMs < 0) return false;
    int64_t left = wakeAtMs - MonotonicMs();
    wakeAtMs = -1;
    if (left < 0) left = 0;
    wait = timespec{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
    return true;
}

static IdleWatchFill watchFill = nullptr;
static IdleWatchDone watchDone = nullptr;

void IdleSetWatch(IdleWatchFill fill, IdleWatchDone done)
{
    watchFill = fill;
    watchDone = done;
}

static int extraFd = -1;
static short extraEvents = 0;
static short extraFound = 0;

void IdleWatchExtra(int fd, short events)
{
    extraFd = fd;
    extraEvents = events;
}

short IdleExtraEvents()
{
    return extraFound;
}

static uint32_t seenSerial = 0;

void PlatformIdle()
{
    (void)wakeReady;
    PlatformFlushAll();
    // A key that came since the last wait returns at once, so the waiting
    // loop sees it; keys it has seen and leaves queued do not keep it awake.
    KbdKeyWaiting(); // what the terminal sent meanwhile goes to the queue
    const bool keysWait = EventCount(KeySource::Sysop) > 0 || EventCount(KeySource::Caller) > 0;
    if (EventSerial() != seenSerial && keysWait) {
        seenSerial = EventSerial();
        wakeAtMs = -1;
        return;
    }
    int keyFd = KbdInputFd();
    if (KbdHaltWhenEmpty && keyFd < 0) Halt(97);

    constexpr int MaxWatched = 4;
    pollfd fds[3 + MaxWatched];
    int count = 0;
    int wfd = wakeFd.load();
    int keyAt = -1;
    if (wfd >= 0) fds[count++] = pollfd{wfd, POLLIN, 0};
    if (keyFd >= 0) {
        keyAt = count;
        fds[count++] = pollfd{keyFd, POLLIN, 0};
    }
    const int watchAt = count;
    int watched = watchFill ? watchFill(fds + watchAt, MaxWatched) : 0;
    count += watched;
    int extraAt = -1;
    extraFound = 0;
    if (extraFd >= 0) {
        extraAt = count;
        fds[count++] = pollfd{extraFd, extraEvents, 0};
        extraFd = -1;
    }
    timespec timeout;
    bool timed = UntilWakeAt(timeout);
    int ready = ppoll(fds, count, timed ? &timeout : nullptr, nullptr);
    if (ready <= 0)
        for (int i = 0; i < count; i++) fds[i].revents = 0;
    if (watched > 0) watchDone(fds + watchAt, watched);
    if (extraAt >= 0) extraFound = fds[extraAt].revents;
    if (ready <= 0) return;
    if (wfd >= 0 && (fds[0].revents & POLLIN)) {
        uint64_t value;
        ssize_t n = read(wfd, &value, sizeof value);
        (void)n;
    }
    // Keys typed go to the queue now; a terminal that hung up would make
    // every poll return at once, so the read that sees it stops using it.
    if (keyAt >= 0 && fds[keyAt].revents) KbdReadTerminal();
    seenSerial = EventSerial();
}
