// The tests' callers: a caller on COM1 as a memory line, logged on at noon.
#pragma once
#include <gtest/gtest.h>

#include "door/console.h"
#include "door/detect.h"
#include "door/serial.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "tests/unit/platform/line_support.h"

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
