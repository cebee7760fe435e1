// The kernel step, the door's one wait: the lines' output handed on, the
// local screen painted, then one poll on the sysop's terminal, the lines and
// the wake-up until a key, a byte from a line, room on a line that waits for
// it, a signal or the moment the waiting loop asked for; then the lines'
// bytes moved and their interrupts delivered, the terminal's keys queued.
// All on the door's one thread. Also the waits for a key.
#include "platform/idle.h"

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/exitchain.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/line_backend.h"
#include "platform/ports.h"
#include "platform/screen.h"
#include "platform/uart.h"
#include "platform/wake.h"

#include <cstdint>
#include <ctime>
#include <poll.h>

constexpr int MaxFlushHooks = 8;
static IdleHook flushHooks[MaxFlushHooks];
static int flushHookCount = 0;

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
    ExitHaltIfAsked(); // a signal that ends the door at its next wait
    for (int i = 0; i < flushHookCount; i++) flushHooks[i]();
    PortsFlushOutput();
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
// loop asked for; without one it blocks until something happens. A line
// with real modem lines is looked at every so often for DCD and CTS.
static bool UntilWakeAt(timespec& wait, int pumpMs)
{
    int64_t left = -1;
    if (wakeAtMs >= 0) {
        left = wakeAtMs - MonotonicMs();
        if (left < 0) left = 0;
    }
    wakeAtMs = -1;
    if (pumpMs >= 0 && (left < 0 || pumpMs < left)) left = pumpMs;
    if (left < 0) return false;
    wait = timespec{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
    return true;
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
    PlatformFlushAll();
    // Bytes a line received while interrupts were off reach the driver now.
    const bool delivered = PumpDeliverWaiting();
    // A key that came since the last wait returns at once, so the waiting
    // loop sees it; keys it has seen and leaves queued do not keep it awake.
    const bool keysWait = EventCount(KeySource::Sysop) > 0 || EventCount(KeySource::Caller) > 0;
    if ((EventSerial() != seenSerial && keysWait) || delivered) {
        seenSerial = EventSerial();
        wakeAtMs = -1;
        extraFd = -1;
        extraFound = 0;
        return;
    }
    int keyFd = KbdInputFd();
    if (KbdHaltWhenEmpty && keyFd < 0) Halt(97);

    constexpr int MaxWatched = 8;
    pollfd fds[3 + MaxWatched];
    int count = 0;
    const int wfd = WakeFd();
    int keyAt = -1;
    if (wfd >= 0) fds[count++] = pollfd{wfd, POLLIN, 0};
    if (keyFd >= 0) {
        keyAt = count;
        fds[count++] = pollfd{keyFd, POLLIN, 0};
    }
    const int watchAt = count;
    const int watched = PumpWatch(fds + watchAt, MaxWatched);
    count += watched;
    int extraAt = -1;
    extraFound = 0;
    if (extraFd >= 0) {
        extraAt = count;
        fds[count++] = pollfd{extraFd, extraEvents, 0};
        extraFd = -1;
    }
    timespec timeout;
    bool timed = UntilWakeAt(timeout, PumpWatchTimeoutMs());
    int ready = ppoll(fds, count, timed ? &timeout : nullptr, nullptr);
    if (ready <= 0)
        for (int i = 0; i < count; i++) fds[i].revents = 0;
    PumpStep(fds + watchAt, watched);
    if (extraAt >= 0) extraFound = fds[extraAt].revents;
    if (ready > 0 && wfd >= 0 && (fds[0].revents & POLLIN)) WakeConsume();
    // Keys typed go to the queue now; a terminal that hung up would make
    // every poll return at once, so the read that sees it stops using it.
    if (keyAt >= 0 && fds[keyAt].revents) KbdReadTerminal();
    if (keyAt >= 0) KbdTerminalLooked();
    seenSerial = EventSerial();
}

uint8_t KbdReadKey()
{
    while (!KbdKeyWaiting()) {
        if (KbdHaltWhenEmpty && KbdInputFd() < 0) Halt(97);
        PlatformIdle();
    }
    return KbdTakeKey();
}

std::string KbdReadLine(int maxLen)
{
    std::string line;
    for (;;) {
        uint8_t key = KbdReadKey();
        if (key == 0) {
            KbdReadKey(); // the scan code of a special key
        } else if (key == KeyEnter || key == '\n') {
            // A line typed ahead, before the terminal was raw, ends in LF.
            return line;
        } else if (key == KeyBackspace) {
            if (!line.empty()) {
                line.pop_back();
                ScreenPutChar(KeyBackspace);
                ScreenPutChar(' ');
                ScreenPutChar(KeyBackspace);
            }
        } else if (key >= 32 && static_cast<int>(line.size()) < maxLen) {
            line.push_back(static_cast<char>(key));
            ScreenPutChar(key);
        }
    }
}
