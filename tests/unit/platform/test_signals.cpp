// Hang-up signals: carrier loss on the open lines, an orderly end at the next
// wait, and a running child program told to end. Each case runs in a child
// process, as the signals' effects last for the rest of a run.
#include "platform/exec.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/uart_regs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint16_t Com1Msr = ComPortBase[0] + UART_MSR;

void SayChainRan()
{
    std::fputs("exit chain ran\n", stderr);
}

// Sends sig to the process after ms, from a thread that takes no signals,
// so the main flow gets it as it would from a board.
std::thread SignalLater(int sig, int ms)
{
    return std::thread([sig, ms] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(getpid(), sig);
    });
}

// COM1 on one end of a socket pair; true while the carrier is up.
bool OpenSocketLine(int sv[2])
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    LineBind(1, "fd:" + std::to_string(sv[0]));
    return (PortIn(Com1Msr) & UART_MSR_DCD) != 0;
}

// In a death test's child: COM1 on a socket line, the board hanging up
// 200 ms in while the door runs the program; took is how long the run lasted.
int ExecThroughHangUp(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::steady_clock::duration& took)
{
    int sv[2];
    if (!OpenSocketLine(sv)) std::exit(5);
    std::thread hangUp = SignalLater(SIGHUP, 200);
    auto start = std::chrono::steady_clock::now();
    int status = DosExec(program, args);
    took = std::chrono::steady_clock::now() - start;
    hangUp.join();
    return status;
}

TEST(Signals, TermEndsAtTheNextWaitThroughTheExitChain)
{
    EXPECT_EXIT(
        {
            LineLoadPortsConfig();
            ExitProcAdd(SayChainRan);
            raise(SIGTERM);
            std::fputs("went on after the signal\n", stderr);
            PlatformIdle();
            std::exit(7);
        },
        ::testing::ExitedWithCode(0), "went on after the signal\nexit chain ran");
}

// A memory line (tests) counts as none: its carrier is the test's.
TEST(Signals, HangUpWithoutALineEndsAtTheNextWait)
{
    for (bool memoryLine : {false, true}) {
        for (int sig : {SIGHUP, SIGPIPE}) {
            EXPECT_EXIT(
                {
                    LineLoadPortsConfig();
                    if (memoryLine) {
                        LineBindMemory(1);
                        if (!(PortIn(Com1Msr) & UART_MSR_DCD)) std::exit(5);
                    }
                    ExitProcAdd(SayChainRan);
                    raise(sig);
                    if (memoryLine && !(PortIn(Com1Msr) & UART_MSR_DCD)) std::exit(6);
                    PlatformIdle();
                    std::exit(7);
                },
                ::testing::ExitedWithCode(0), "exit chain ran")
                << strsignal(sig) << (memoryLine ? " on a memory line" : "");
        }
    }
}

TEST(Signals, HangUpOnALineIsCarrierLoss)
{
    for (int sig : {SIGHUP, SIGPIPE}) {
        EXPECT_EXIT(
            {
                int sv[2];
                if (!OpenSocketLine(sv)) std::exit(5);
                raise(sig);
                if (PortIn(Com1Msr) & UART_MSR_DCD) std::exit(6);
                PlatformIdle(); // the console ends the door, not the wait
                std::exit(3);
            },
            ::testing::ExitedWithCode(3), "")
            << strsignal(sig);
    }
}

TEST(Signals, RunningChildEndsWithTheDoor)
{
    EXPECT_EXIT(
        {
            std::chrono::steady_clock::duration took;
            int status = ExecThroughHangUp("/bin/sleep", {"20"}, took);
            if (status != 128 + SIGHUP) std::exit(10);
            if (took > std::chrono::seconds(10)) // not left to sleep its 20 s
                std::exit(11);
            // The door is ending: nothing new is started.
            if (DosExec("/bin/true", {}) != -1) std::exit(12);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Signals, ChildThatIgnoresTheSignalsIsKilled)
{
    EXPECT_EXIT(
        {
            std::chrono::steady_clock::duration took;
            int status = ExecThroughHangUp("/bin/sh", {"-c", "trap '' HUP TERM; sleep 20; exit 4"}, took);
            if (status != 128 + SIGKILL) std::exit(10);
            // Killed after its grace, not left to sleep its 20 s.
            if (took < std::chrono::milliseconds(1500) || took > std::chrono::seconds(15)) std::exit(11);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
