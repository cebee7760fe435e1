// BIOS ticks, DOS time and date, and the plain pause.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

// The PC timer: 1193182 Hz input divided by 65536.
constexpr uint64_t TimerHz = 1193182;
constexpr uint64_t TimerDivisor = 65536;

static void (*flushBeforeDelay)() = nullptr;
static bool timeFixed = false, dateFixed = false;
static DosTime fixedTime;
static DosDate fixedDate;

// The BIOS tick counter now, not yet cut to 32 bits.
static uint64_t TicksNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t scaled =
        static_cast<uint64_t>(now.tv_sec) * TimerHz + static_cast<uint64_t>(now.tv_nsec) * TimerHz / 1000000000u;
    return scaled / TimerDivisor;
}

uint32_t BiosTicks()
{
    return static_cast<uint32_t>(TicksNow());
}

int64_t MonotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t BiosTicksDueMs(uint32_t ticks)
{
    uint64_t target = TicksNow() + ticks;
    // The first millisecond at which the counter shows target.
    return static_cast<int64_t>((target * TimerDivisor * 1000 + TimerHz - 1) / TimerHz) + 1;
}

int64_t DosSecondsDueMs(int32_t mark, int32_t seconds)
{
    int64_t nowMs = MonotonicMs();
    DosTime t = DosGetTime();
    int32_t now = t.hour * 3600 + t.minute * 60 + t.second;
    int32_t passed = now >= mark ? now - mark : now + 86400 - mark;
    if (passed >= seconds) return nowMs;
    // The rest of this second, then whole seconds; a little late rather than early.
    return nowMs + static_cast<int64_t>(seconds - passed) * 1000 - t.hundredths * 10 + 2;
}

static void LocalNow(tm& local, long& nsec)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    localtime_r(&now.tv_sec, &local);
    nsec = now.tv_nsec;
}

DosTime DosGetTime()
{
    if (timeFixed) return fixedTime;
    tm local;
    long nsec;
    LocalNow(local, nsec);
    return DosTime{static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                   static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                   static_cast<uint16_t>(nsec / 10000000)};
}

DosDate DosGetDate()
{
    if (dateFixed) return fixedDate;
    tm local;
    long nsec;
    LocalNow(local, nsec);
    return DosDate{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                   static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_wday)};
}

void ClockSetFlush(void (*flush)())
{
    flushBeforeDelay = flush;
}

void Delay(int ms)
{
    if (flushBeforeDelay) flushBeforeDelay();
    if (ms <= 0) return;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000;
    }
    // An absolute deadline, so signals (a window resize, the line) don't stretch it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

void ClockOverride(const DosTime* time, const DosDate* date)
{
    timeFixed = time != nullptr;
    if (time) fixedTime = *time;
    dateFixed = date != nullptr;
    if (date) fixedDate = *date;
}

int32_t DosSecondsNow()
{
    DosTime t = DosGetTime();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

int32_t DosSecondsSince(int32_t mark)
{
    constexpr int32_t SecondsPerDay = 86400;
    int32_t now = DosSecondsNow();
    return now >= mark ? now - mark : now + SecondsPerDay - mark;
}
