// The call every waiting loop makes, the kernel step: it sends pending line
// output, paints the local screen, then blocks until a sysop key, a received
// byte, room on a line whose output waits, a signal or the moment the loop
// asked for with IdleWakeAt; then the lines' bytes move and their
// interrupts are delivered, on the door's one thread. There is no tick: a
// loop that watches the clock says when it next has to look. A waiting door
// uses no CPU and still answers a key at once.
#pragma once
#include <cstdint>

void PlatformIdle();

// A waiting loop with a deadline of its own (MonotonicMs) says so before it
// idles: the next PlatformIdle returns by that moment at the latest. The
// request is used up by that PlatformIdle.
void IdleWakeAt(int64_t monotonicMs);

#include "platform/wake.h" // PlatformWake: a blocked wait returns

// Every wait (PlatformIdle, PlatformFlushAll, so Delay and the start of a
// child program too) first ends the program (Halt) when a signal asked for
// it, hands the lines their output and paints. Hooks (tests) run there too.
using IdleHook = void (*)();
void IdleAddFlushHook(IdleHook hook);
// The local screen's paint, run last (the renderer sets it when it takes
// the sysop's terminal; none until then).
void IdleSetPaint(IdleHook paint);
void PlatformFlushAll(); // all of that, without waiting

struct pollfd;
// One more descriptor for the next PlatformIdle only (a connection the
// waiting loop relays); what the poll found is kept for IdleExtraEvents.
void IdleWatchExtra(int fd, short events);
short IdleExtraEvents();
