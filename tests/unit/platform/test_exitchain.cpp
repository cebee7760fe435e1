// The exit chain: order, a Halt inside a handler, exit(), and the signal paths.
#include "platform/exitchain.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Say(const char* text)
{
    ssize_t n = write(STDERR_FILENO, text, strlen(text));
    (void)n;
}
void First()
{
    Say("first;");
}
void Second()
{
    Say("second;");
}
void HaltAgain()
{
    Say("again;");
    Halt(7);
}
void EndChain()
{
    Say("end;");
    ExitChainEnd();
}

TEST(ExitChain, HandlersRunLastInstalledFirst)
{
    EXPECT_EXIT(
        {
            ExitProcAdd(First);
            ExitProcAdd(Second);
            Halt(3);
        },
        ::testing::ExitedWithCode(3), "^second;first;$");
}

TEST(ExitChain, HaltInsideAHandlerGoesOnWithTheChainOnce)
{
    EXPECT_EXIT(
        {
            ExitProcAdd(First);
            ExitProcAdd(HaltAgain);
            ExitProcAdd(Second);
            Halt(3);
        },
        ::testing::ExitedWithCode(7), "^second;again;first;$");
}

TEST(ExitChain, ChainEndDropsTheEarlierHandlers)
{
    EXPECT_EXIT(
        {
            ExitProcAdd(First);
            ExitProcAdd(EndChain);
            Halt(0);
        },
        ::testing::ExitedWithCode(0), "^end;$");
}

TEST(ExitChain, ExitAndFinalMessage)
{
    EXPECT_EXIT(
        {
            ExitProcAdd(First);
            std::exit(4);
        },
        ::testing::ExitedWithCode(4), "^first;$");
    EXPECT_EXIT(
        {
            ExitProcAdd(First);
            ExitSetFinalMessage("last words");
            Halt(2);
        },
        ::testing::ExitedWithCode(2), "^first;last words\n$");
}

// After the chain: what waits goes to the lines, the lines end, the sysop's
// terminal is given back, and only then the final message is printed.
TEST(ExitChain, TheLinesEndBeforeTheScreenAndTheFinalMessageLast)
{
    EXPECT_EXIT(
        {
            ExitChainSetScreenEnd([] { Say("screen;"); });
            ExitChainSetLinesEnd([] { Say("lines;"); });
            ExitChainSetFlush([] { Say("flush;"); });
            ExitProcAdd(First);
            ExitSetFinalMessage("last words");
            Halt(5);
        },
        ::testing::ExitedWithCode(5), "^first;flush;lines;screen;last words\n$");
}

void Restored()
{
    Say("terminal restored;");
}
volatile sig_atomic_t gotTerm = 0;
void OnTerm(int)
{
    gotTerm = 1;
}

// Dead of the signal, or, in a sanitizer build, stopped by the sanitizer's
// own report, which the crash handler passes the signal on to.
bool DiedOfCrash(int status)
{
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

TEST(ExitSignals, CrashRestoresAndDiesOfTheSignal)
{
    EXPECT_EXIT(
        {
            ExitInstallSignals();
            ExitAddCrashRestore(Restored);
            raise(SIGSEGV);
        },
        DiedOfCrash, "terminal restored;");
    EXPECT_EXIT(
        {
            ExitInstallSignals();
            ExitAddCrashRestore(Restored);
            abort();
        },
        ::testing::KilledBySignal(SIGABRT), "terminal restored;");
    EXPECT_EXIT(
        {
            ExitInstallSignals();
            ExitAddCrashRestore(Restored);
            raise(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "terminal restored;");
}

TEST(ExitSignals, HandlersOthersSetAndIgnoredPipe)
{
    EXPECT_EXIT(
        {
            ExitInstallSignals();
            ExitSetSignalHandler(SIGHUP, OnTerm);
            raise(SIGHUP);
            raise(SIGPIPE);
            std::_Exit(gotTerm ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
