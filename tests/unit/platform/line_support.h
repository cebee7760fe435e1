// The tests' lines: bounded waits for what the door's waits or a child
// does meanwhile, and what the door sent on COM1's memory line.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "tests/unit/platform/test_support.h"

// Waits (without spinning) until cond holds or the time is up.
template <typename Cond> bool WaitFor(Cond cond, int ms = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        IdleWakeAt(MonotonicMs() + 5); // a condition no wake announces is looked at again
        PlatformIdle();
    }
    return true;
}

// What the door has sent the caller on COM1's memory line since the line
// was opened (or the string cleared); reading it first waits, bounded, for
// the bytes the UART model still holds.
inline std::string& CallerSent()
{
    static std::string sent;
    PortsDrainOutput(10000);
    sent += LineTakeOutput(1);
    return sent;
}
