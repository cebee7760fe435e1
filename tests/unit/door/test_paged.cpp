// Text files through the console, with and without the page prompt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "door/ansi.h"
#include "door/console.h"
#include "door/paged.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/unit/door/caller_support.h"
#include "tests/unit/door/screen_support.h"
#include "tests/unit/platform/test_support.h"

namespace {

const std::string Prompt = "<S>top, <N>onstop, <ENTER> to continue";
const std::string PromptShown = "\x1b[0;1;37;40m" + Prompt + "\x1b[0;37;40m";

std::string Erase()
{
    std::string erase;
    for (int i = 0; i < 38; ++i) erase += "\b \b";
    return erase;
}

std::string LineSent(int n)
{
    return "line " + std::to_string(n) + "\x1b[0;37;40m\r\n\x1b[0;37;40m";
}

std::string LinesSent(int from, int to)
{
    std::string sent;
    for (int n = from; n <= to; ++n) sent += LineSent(n);
    return sent;
}

class Paged : public ::testing::Test {
protected:
    std::string dir, oldDir;
    DosTime now{12, 0, 0, 0};

    void SetUp() override
    {
        ASSERT_TRUE(EnterScratchDir("marq_paged", dir, oldDir));
        FreshWindow();
        DoorSession = DoorSessionRecord{};
        DoorSession.BaudRate = 2400;
        DoorSession.LogonTime = LogonClock{12, 0, 0, 0};
        ClockOverride(&now, nullptr);
        ASSERT_TRUE(OpenCallerOnMemoryLine());
        KbdClear();
        // A prompt that finds no key ends the test binary instead of waiting.
        KbdHaltWhenEmpty = true;
    }
    void TearDown() override
    {
        KbdHaltWhenEmpty = false;
        KbdClear();
        ComClose();
        ClockOverride(nullptr, nullptr);
        ASSERT_TRUE(LeaveScratchDir(dir, oldDir));
    }
    static void WriteLines(const std::string& name, int count)
    {
        FILE* f = std::fopen(name.c_str(), "wb");
        for (int n = 1; n <= count; ++n) std::fprintf(f, "line %d\r\n", n);
        std::fclose(f);
    }
    static void Keys(const std::string& keys)
    {
        for (char c : keys) KbdPush(static_cast<uint8_t>(c));
    }
};

TEST_F(Paged, HelpFilePromptsAfterEvery23Lines)
{
    WriteLines("help.dat", 50);
    Keys("\r\r");
    ShowTextPaged("HELP.DAT", 23);
    EXPECT_EQ(CallerSent(),
              LinesSent(1, 23) + PromptShown + Erase() + LinesSent(24, 46) + PromptShown + Erase() + LinesSent(47, 50));
    EXPECT_FALSE(KbdKeyWaiting());
}

TEST_F(Paged, AFileOfExactlyOnePagePromptsAfterItsLastLine)
{
    WriteLines("HELP.DAT", 23);
    Keys("\r");
    ShowTextPaged("HELP.DAT", 23);
    EXPECT_EQ(CallerSent(), LinesSent(1, 23) + PromptShown + Erase());
}

TEST_F(Paged, SmallNGoesOnWithoutPrompts)
{
    WriteLines("HELP.DAT", 50);
    Keys("n");
    ShowTextPaged("HELP.DAT", 23);
    EXPECT_EQ(CallerSent(), LinesSent(1, 23) + PromptShown + Erase() + LinesSent(24, 50));
}

TEST_F(Paged, StopLeavesThePromptStanding)
{
    WriteLines("HELP.DAT", 50);
    Keys("s");
    ShowTextPaged("HELP.DAT", 23);
    EXPECT_EQ(CallerSent(), LinesSent(1, 23) + PromptShown);
    std::string row;
    for (int col = 0; col < 38; ++col) row += static_cast<char>(ScreenCells[22][col].ch);
    EXPECT_EQ(row, Prompt);
    EXPECT_EQ(ScreenCells[22][0].attr, 0x0F);
}

TEST_F(Paged, OtherKeysAreIgnoredAtThePrompt)
{
    WriteLines("HELP.DAT", 30);
    Keys("xq1 \x1b\r");
    ShowTextPaged("HELP.DAT", 23);
    EXPECT_EQ(CallerSent(), LinesSent(1, 23) + PromptShown + Erase() + LinesSent(24, 30));
}

TEST_F(Paged, ThePromptRestoresTheColourOfTheText)
{
    WriteLines("HELP.DAT", 3);
    DoorColor(11, 1);
    CallerSent().clear();
    Keys("\r");
    ShowTextPaged("HELP.DAT", 2);
    EXPECT_EQ(DoorForeground(), 11);
    EXPECT_EQ(DoorBackground(), 1);
    EXPECT_NE(CallerSent().find("\x1b[0;1;37;40m" + Prompt + "\x1b[0;1;36;44m"), std::string::npos);
}

TEST_F(Paged, UnpagedAndZeroNeverPrompt)
{
    WriteLines("SCREEN.ANS", 200);
    ShowTextFile("screen.ans", false);
    EXPECT_EQ(CallerSent(), LinesSent(1, 200));
    CallerSent().clear();
    ShowTextPaged("SCREEN.ANS", 0);
    EXPECT_EQ(CallerSent(), LinesSent(1, 200));
}

TEST_F(Paged, PagedFileShowsTwentyFourLinesAPage)
{
    WriteLines("SCREEN.ANS", 30);
    Keys("\r");
    ShowTextFile("SCREEN.ANS", true);
    EXPECT_EQ(CallerSent(), LinesSent(1, 24) + PromptShown + Erase() + LinesSent(25, 30));
}

TEST_F(Paged, NothingForAMissingFileADirectoryOrANegativePageSize)
{
    WriteLines("HELP.DAT", 5);
    mkdir("SCREENS", 0755);
    ShowTextPaged("MISSING.DAT", 23);
    ShowTextFile("", false);
    ShowTextFile("SCREENS", false);
    ShowTextPaged("HELP.DAT", -1);
    EXPECT_EQ(CallerSent(), "");
    EXPECT_EQ(ScreenCells[0][0].ch, ' ');
}

TEST_F(Paged, LongLinesAreCutAndLineEndsOfAnyKindWork)
{
    WriteFileBytes("A.TXT", std::string(300, 'y') + "\nsecond\rthird");
    ShowTextFile("A.TXT", false);
    const std::string end = "\x1b[0;37;40m\r\n\x1b[0;37;40m";
    EXPECT_EQ(CallerSent(), std::string(255, 'y') + end + "second" + end + "third" + end);
}

TEST_F(Paged, AnsiInTheFileIsInterpretedLocally)
{
    WriteFileBytes("A.ANS", "\x1b[2J\x1b[5;10H\x1b[1;31mHi\r\n");
    ShowTextFile("A.ANS", false);
    EXPECT_EQ(ScreenCells[4][9].ch, 'H');
    EXPECT_EQ(ScreenCells[4][9].attr, 0x0C);
}

// A line cut inside a sequence is the file's: the door's own colour after
// it acts, it never shows as text; the caller gets the bytes as they are.
TEST_F(Paged, ALineCutInsideASequenceDoesNotSwallowTheDoorsColour)
{
    for (const std::string cut : {"\x1b", "\x1b[", "\x1b[1;3"}) {
        SCOPED_TRACE(Visible(cut));
        FreshWindow();
        CallerSent().clear();
        WriteFileBytes("A.ANS", "top\r\nx" + cut + "\r\nnext\r\n");
        ShowTextFile("A.ANS", false);
        EXPECT_EQ(ScreenText(1, 2, 10), "x         ");
        EXPECT_EQ(ScreenText(1, 3, 10), "next      ");
        const std::string end = "\x1b[0;37;40m\r\n\x1b[0;37;40m";
        EXPECT_EQ(CallerSent(), "top" + end + "x" + cut + end + "next" + end);
    }
}

TEST_F(Paged, WithoutAnsiGraphicsALineEndsInCrLfAlone)
{
    DoorSession.AnsiGraphics = false;
    WriteFileBytes("A.TXT", "one\r\n\r\nthree");
    ShowTextFile("A.TXT", false);
    EXPECT_EQ(CallerSent(), "one\r\n\r\nthree\r\n");
}

// Line ends count as output: a screen of empty lines is looked through for
// the end of the door (here the sysop's F9) as any long output is, also
// when no send waits on a line that could notice it (local mode).
TEST_F(Paged, F9EndsTheDoorDuringAScreenOfEmptyLines)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string blank;
    for (int i = 0; i < 5000; ++i) blank += "\r\n";
    WriteFileBytes("BLANK.ANS", blank);
    EXPECT_EXIT(
        {
            DoorSession.BaudRate = 0;
            KbdPushSpecial(ScanF9);
            ShowTextFile("BLANK.ANS", false);
            std::fputs("shown to the end", stderr);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
