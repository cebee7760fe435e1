// The call every waiting loop makes: it sends pending line output, paints
// the local screen, then blocks until a sysop key, a received byte, a line
// event, a signal or the moment the loop asked for with IdleWakeAt. There is
// no tick: a loop that watches the clock says when it next has to look.
// A waiting door uses no CPU and still answers a key at once.
#pragma once
#include <cstdint>

void PlatformIdle();

// A waiting loop with a deadline of its own (MonotonicMs) says so before it
// idles: the next PlatformIdle returns by that moment at the latest. The
// request is used up by that PlatformIdle.
void IdleWakeAt(int64_t monotonicMs);

// Wake a PlatformIdle that is blocked (called by the receiver thread when a
// byte reaches the ring, and by signal handlers). Async-signal-safe.
void PlatformWake();

// Wait hooks, run by every wait (PlatformIdle, PlatformFlushAll, so Delay and
// the start of a child program too) before it blocks: the lines' output
// flush, and the hang-up signals' hook, which may end the program (Halt)
// right there.
using IdleHook = void (*)();
void IdleAddFlushHook(IdleHook hook);
// The local screen's paint, run after the flush hooks (the renderer sets it
// when it takes the sysop's terminal; none until then).
void IdleSetPaint(IdleHook paint);
void PlatformFlushAll(); // run the flush hooks and paint, without waiting

// Descriptors the idle call watches itself while it sleeps (the lines'
// input): fill adds up to max of them and returns how many; done is called
// after every sleep with what the poll found (revents 0 when none).
struct pollfd;
using IdleWatchFill = int (*)(pollfd* fds, int max);
using IdleWatchDone = void (*)(const pollfd* fds, int count);
void IdleSetWatch(IdleWatchFill fill, IdleWatchDone done);

// One more descriptor for the next PlatformIdle only (a connection the
// waiting loop relays); what the poll found is kept for IdleExtraEvents.
void IdleWatchExtra(int fd, short events);
short IdleExtraEvents();
