// The tests' callers and lines: a caller on COM1 as a memory line,
// and bounded waits for what the receiver thread or a child does meanwhile.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "door/console.h"
#include "door/detect.h"
#include "door/serial.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "tests/unit/test_support.h"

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
// the bytes the transmitter thread still holds.
inline std::string& CallerSent()
{
    static std::string sent;
    PortsDrainOutput(10000);
    sent += LineTakeOutput(1);
    return sent;
}

// A caller on COM1 as a memory line with the carrier up, opened as the
// door's port at 2400 8N1, with nothing sent yet.
inline ::testing::AssertionResult OpenCallerOnMemoryLine()
{
    LineBindMemory(1);
    LineSetCarrier(1, true);
    DoorSession.ComPort = 1;
    if (!ComIsOpen()) ComOpen(1);
    if (!ComIsOpen()) return ::testing::AssertionFailure() << "COM1 did not open";
    ComSetLine(2400, 8, 0, 1);
    CallerSent().clear();
    return ::testing::AssertionSuccess();
}

// The caller's port closed and its line's threads ended. Before a death
// test forks: a thread left running in the parent shares the UART's wake-up
// counters with the child and can take the child's request to transmit.
inline void CloseCallerLine()
{
    ComClose();
    PortsReset();
}

// TEST CALLER on a 2400 memory line, logged on at noon with the clock at
// noon, no key waiting and no chat.
inline void CallerAtNoon()
{
    DoorSession = DoorSessionRecord{};
    DoorSession.BaudRate = 2400;
    DoorSession.UserName = "TEST CALLER";
    DoorSession.LogonTime = LogonClock{12, 0, 0, 0};
    SetClock(12, 0, 0);
    EXPECT_TRUE(OpenCallerOnMemoryLine());
    KbdClear();
    DoorForgetCallerKeys();
    DetectForget();
    ChatActive = false;
}

// After CallerAtNoon: the port closed, the real clock, no key waiting.
inline void CallerGone()
{
    ComClose();
    ClockOverride(nullptr, nullptr);
    KbdClear();
}
