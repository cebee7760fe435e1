// Terminal detection against a memory line whose "terminal" answers the
// queries it sees, late, wrongly or not at all.
#include "door/detect.h"
#include "door/serial.h"
#include "door/session.h"
#include "platform/idle.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "tests/unit/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const std::string AnsiQuery = "\x1b[6n\b \b\b \b\b \b\b \b";
const std::string RipQuery = "\x1b[!\b \b\b \b\b \b";

// The caller's terminal: waits for the query on the line, then answers.
class Terminal {
public:
    Terminal(std::string query, std::string answer, int delayMs)
        : thread_([this, query, answer, delayMs] {
              auto end = Clock::now() + std::chrono::seconds(10);
              while (!stop_ && Clock::now() < end) {
                  sent_ += LineTakeOutput(1);
                  if (sent_.find(query) != std::string::npos) break;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              if (stop_) return;
              std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
              if (!answer.empty()) LinePushInput(1, answer);
          }) {}
    ~Terminal() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::string Sent() {
        if (thread_.joinable()) thread_.join();
        return sent_;
    }

private:
    std::atomic<bool> stop_{false};
    std::string sent_;
    std::thread thread_;
};

class DetectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ComClose();
        PortsReset();
        LineBindMemory(1);
        DoorSession = DoorSessionRecord{};
        DoorSession.BaudRate = 9600;
        DoorSession.ComPort = 1;
        ComOpen(1);
        ComSetLine(9600, 8, 0, 1);
    }
    void TearDown() override {
        ComClose();
        PortsReset();
    }
};

TEST_F(DetectTest, LocalModeAsksNothing) {
    DoorSession.BaudRate = 0;
    EXPECT_TRUE(DetectAnsi());
    EXPECT_FALSE(DetectRip());
    EXPECT_EQ(LineTakeOutput(1), "");
}

TEST_F(DetectTest, SpeedWithoutAPortAsksNothingAndEndsNothing) {
    // A drop file can give a speed with no port (COM0); nobody is on a line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ComClose();
            DoorSession.ComPort = 0;
            DoorSession.BaudRate = 2400;
            auto start = Clock::now();
            bool ansi = DetectAnsi();
            bool rip = DetectRip();
            int16_t waited = WaitRemoteByte(0);
            std::fprintf(stderr, "ansi=%d rip=%d wait=%d fast=%d\n", ansi, rip, waited,
                         ElapsedMs(start) < 500);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "ansi=1 rip=0 wait=-1 fast=1");
}

TEST_F(DetectTest, AnsiAnswerIsSwallowedWhole) {
    LinePushInput(1, "typed ahead");
    while (ComState.writeIndex != 11) PlatformIdle();
    Terminal terminal(AnsiQuery, "\x1b[12;40R", 100);
    EXPECT_TRUE(DetectAnsi());
    EXPECT_EQ(terminal.Sent(), AnsiQuery) << "the typed-ahead bytes were no answer";
    EXPECT_FALSE(ComCharReady()) << "nothing of the answer is left for the keys";
}

TEST_F(DetectTest, RipAnswers) {
    const struct { std::string answer; bool rip; std::string left; } cases[] = {
        {"RIPSCRIP015400", true, ""},
        {"\x1b[12;40R", false, "[12;40R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Terminal terminal(RipQuery, c.answer, 50);
        EXPECT_EQ(DetectRip(), c.rip);
        terminal.Sent();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string left;
        for (int16_t b; (b = ComReadByte()) != -1;) left += static_cast<char>(b);
        EXPECT_EQ(left, c.left) << "a wrong first byte is taken, the rest stays";
    }
}

TEST_F(DetectTest, AnswerAfterTheWaitTimeIsNoAnswer) {
    const struct { int32_t baud; int delayMs; bool ansi; } cases[] = {
        {1200, 3500, true},     // 6 seconds below 2400 bps
        {9600, 4500, false},    // 3 seconds from 2400 bps up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        DoorSession.BaudRate = c.baud;
        Terminal terminal(AnsiQuery, "\x1b[1;1R", c.delayMs);
        auto start = Clock::now();
        EXPECT_EQ(DetectAnsi(), c.ansi);
        int ms = ElapsedMs(start);
        if (!c.ansi) {
            EXPECT_GE(ms, 2800);
        }
        terminal.Sent();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (ComReadByte() != -1) {}
    }
}

TEST_F(DetectTest, WaitRemoteByte) {
    auto start = Clock::now();
    EXPECT_EQ(WaitRemoteByte(0), -1);
    EXPECT_LT(ElapsedMs(start), 2000) << "at the first tick, not after a wait";
    LinePushInput(1, "\xe9");
    EXPECT_EQ(WaitRemoteByte(1), 0xE9);
}

TEST_F(DetectTest, CarrierLossWhileWaitingEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                LineSetCarrier(1, false);
            }).detach();
            WaitRemoteByte(10);
            std::exit(5);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
