// The door console: bytes to the caller (captured), the local cells, and
// DoorReadKey with the sysop keys, the clock and the carrier.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "door/ansi.h"
#include "door/console.h"
#include "door/serial.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "tests/unit/door/caller_support.h"
#include "tests/unit/door/screen_support.h"
#include "tests/unit/platform/test_support.h"

namespace {

void AdvanceClock(int seconds)
{
    // Seconds of the day wrap at 86400: 23:59:30 is 86370, and 61 more give 86431, which becomes
    // 31 or 00:00:31.
    int total = (fixedNow.hour * 3600 + fixedNow.minute * 60 + fixedNow.second + seconds) % 86400;
    SetClock(total / 3600, total / 60 % 60, total % 60);
}

// What each idle call of the wait does, one letter per call:
// A: the clock moves on 61 seconds; F: F1 is pressed; K: "k" is typed;
// C: the carrier drops. Past the end of the script a "z" is typed so a
// broken wait ends instead of hanging.
std::string idleScript;
// Counts the calls made while the script is on, so a test can tell how many waits a key took.
size_t idleStep = 0;
// The hook is not taken out again here, so this flag is what keeps it quiet in tests without a
// script.
bool idleScriptOn = false;

void ScriptedIdle()
{
    if (!idleScriptOn) return;
    IdleWakeAt(MonotonicMs()); // the idle has no tick: come back for the next step at once
    // The step is compared with the length first, because the wait may call more often than the
    // script is long.
    char action = idleStep < idleScript.size() ? idleScript[idleStep] : 'z';
    ++idleStep;
    switch (action) {
    case 'A': AdvanceClock(61); break;
    case 'F': KbdPushSpecial(ScanF1); break;
    case 'K': KbdPush('k'); break;
    case 'C': LineSetCarrier(1, false); break;
    default: KbdPush('z'); break;
    }
}

void RunScript(const std::string& script)
{
    idleScript = script;
    idleStep = 0;
    idleScriptOn = true;
    IdleAddFlushHook(ScriptedIdle);
}

// In a death-test child: on the way out, show the caller's bytes and the
// local row where the last message stands, for the test to match.
void DumpOnExit()
{
    // The last message is written on row 23, the bottom of the window, and the line end after it
    // scrolls it up to row 22.
    std::fprintf(stderr, "REMOTE[%s]\nROW22[%s]\n", Visible(CallerSent()).c_str(), RowText(22).c_str());
}

// Starts each test with a fresh window and a caller whose bytes are captured, at a clock that
// moves only when the test moves it.
class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        FreshWindow();
        CallerAtNoon();
        StatusHelpView = false;
        idleScriptOn = false;
    }
    void TearDown() override
    {
        // The script is switched off before the caller is taken down, so that an idle call during
        // the clean-up cannot type keys or drop the carrier.
        idleScriptOn = false;
        CallerGone();
    }
};

TEST(AttrToAnsiTable, EachAttributeGivesItsSequence)
{
    struct Case {
        uint8_t attr;
        const char* sequence;
    };
    // The low four bits are the text colour, where 8 means bright; the next three are the
    // background, and the top bit is blinking. 0xF4 is blinking + background 7 + colour 4, giving
    // 5, 47 and 31: PC colour 4 is red, which ANSI numbers 1. Each sequence starts with 0, so
    // nothing of the colour before it remains.
    const Case cases[] = {
        {0x07, "\x1b[0;37;40m"},   {0x0E, "\x1b[0;1;33;40m"},   {0x0F, "\x1b[0;1;37;40m"}, {0x70, "\x1b[0;30;47m"},
        {0xF4, "\x1b[0;5;31;47m"}, {0x8A, "\x1b[0;5;1;32;40m"}, {0x93, "\x1b[0;5;36;44m"}, {0x00, "\x1b[0;30;40m"},
        {0x19, "\x1b[0;1;34;44m"}, {0x2D, "\x1b[0;1;35;42m"},   {0x4B, "\x1b[0;1;36;41m"}, {0x56, "\x1b[0;33;45m"},
        {0x61, "\x1b[0;34;43m"},   {0x3C, "\x1b[0;1;31;46m"},
    };
    for (const Case& c : cases) EXPECT_EQ(AttrToAnsi(c.attr), c.sequence) << "attribute " << int(c.attr);
}

TEST_F(Console, ColourSequenceSetsTheLocalAttributeToTheSameByte)
{
    for (int attr = 0; attr < 256; ++attr) {
        // Starts from an attribute with bright, colour and background bits set, so that a sequence
        // which leaves one of them alone is noticed.
        TextAttr = 0x5A;
        LocalAnsiWrite(AttrToAnsi(static_cast<uint8_t>(attr)));
        ASSERT_EQ(TextAttr, attr);
    }
}

TEST_F(Console, ColourGoesToBothSides)
{
    struct Case {
        int fg, bg;
        const char* sequence;
        uint8_t attr;
    };
    // A background above 7 sets the blinking bit: 4 on 15 is 15 * 16 + 4 = 0xF4, sent as blinking
    // on background 7.
    const Case cases[] = {
        {7, 0, "\x1b[0;37;40m", 0x07},      {14, 0, "\x1b[0;1;33;40m", 0x0E}, {4, 15, "\x1b[0;5;31;47m", 0xF4},
        {10, 8, "\x1b[0;5;1;32;40m", 0x8A}, {3, 9, "\x1b[0;5;36;44m", 0x93},
    };
    for (const Case& c : cases) {
        CallerSent().clear();
        DoorColor(c.fg, c.bg);
        EXPECT_EQ(Visible(CallerSent()), Visible(c.sequence)) << c.fg << " on " << c.bg;
        EXPECT_EQ(TextAttr, c.attr) << c.fg << " on " << c.bg;
    }
    DoorColor(3, 9);
    // The pair comes back as it was given, with the blinking bit still part of the background 9.
    EXPECT_EQ(DoorForeground(), 3);
    EXPECT_EQ(DoorBackground(), 9);
    CallerSent().clear();
    DoorColor(3, 9);
    EXPECT_EQ(Visible(CallerSent()), Visible("\x1b[0;5;36;44m")) << "sent again although unchanged";
}

TEST_F(Console, WriteLnResetsTheColourAroundTheLineEnd)
{
    DoorColor(15, 1);
    CallerSent().clear();
    DoorWriteLn("ABC");
    // The line end goes out in grey on black and the old colour is set again after it, so the
    // colour of the text does not take part in the move to the new line.
    EXPECT_EQ(Visible(CallerSent()), Visible("ABC\x1b[0;37;40m\r\n\x1b[0;1;37;44m"));
    EXPECT_EQ(DoorForeground(), 15);
    EXPECT_EQ(DoorBackground(), 1);
    EXPECT_EQ(RowText(1, 1, 4), "ABC ");
    EXPECT_EQ(ScreenCells[0][0].attr, 0x1F);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 2);

    CallerSent().clear();
    // An empty text still sends both colour sequences and the line end.
    DoorWriteLn("");
    EXPECT_EQ(Visible(CallerSent()), Visible("\x1b[0;37;40m\r\n\x1b[0;1;37;44m"));
}

TEST_F(Console, WriteSendsBytesUntranslated)
{
    // The length of 7 is given because of the NUL in the text. The lone line feed must not become
    // CR LF, and the NUL must not end the output.
    DoorWrite(std::string("a\nb\r\x07\x00z", 7));
    EXPECT_EQ(Visible(CallerSent()), Visible(std::string("a\nb\r\x07\x00z", 7)));
    CallerSent().clear();
    DoorWrite("");
    EXPECT_EQ(CallerSent(), "");
}

TEST_F(Console, GotoXYMovesBothSidesButLocallyOnlyInsideTheWindow)
{
    // The call takes the column first, but the ANSI sequence has the row first.
    DoorGotoXY(5, 12);
    EXPECT_EQ(Visible(CallerSent()), Visible("\x1b[12;5H"));
    EXPECT_EQ(WhereX(), 5);
    EXPECT_EQ(WhereY(), 12);
    CallerSent().clear();
    // Row 24 is below the window of 23 rows, where the status line stands. The caller's cursor
    // goes there, while the local one stays at 5,12.
    DoorGotoXY(1, 24);
    EXPECT_EQ(Visible(CallerSent()), Visible("\x1b[24;1H"));
    EXPECT_EQ(WhereX(), 5);
    EXPECT_EQ(WhereY(), 12);
    CallerSent().clear();
    // The column is sent as given, without being brought into range.
    DoorGotoXY(-3, 2);
    EXPECT_EQ(Visible(CallerSent()), Visible("\x1b[2;-3H"));
}

TEST_F(Console, ClearScreenClearsTheWindowAndRedrawsTheStatusLine)
{
    DoorWrite("junk");
    DoorGotoXY(30, 10);
    CallerSent().clear();
    DoorClrScr();
    EXPECT_EQ(Visible(CallerSent()), Visible("\x1b[2J\x1b[H"));
    EXPECT_EQ(RowText(1, 1, 4), "    ");
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    // The status line is drawn locally only: the caller's bytes checked above are just the clear
    // and the home sequence.
    EXPECT_EQ(RowText(24, 2, 12), "TEST CALLER ");
}

TEST_F(Console, WithoutAnsiColourAndMovesDoNothingAndClearIsAFormFeed)
{
    DoorSession.AnsiGraphics = false;
    // Sets a local position and colour that neither call below may change, which shows that
    // without ANSI both sides are left alone.
    GotoXY(7, 7);
    TextAttr = 0x1E;
    DoorColor(4, 2);
    DoorGotoXY(3, 3);
    EXPECT_EQ(CallerSent(), "");
    EXPECT_EQ(TextAttr, 0x1E);
    EXPECT_EQ(WhereX(), 7);
    EXPECT_EQ(WhereY(), 7);

    DoorWriteLn("X");
    EXPECT_EQ(Visible(CallerSent()), Visible("X\r\n"));
    CallerSent().clear();
    DoorClrScr();
    EXPECT_EQ(Visible(CallerSent()), Visible("\x0c"));
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    // The X was written at 7,7, which is cell [6][6], so a blank there proves that the form feed
    // to the caller goes with a local clear.
    EXPECT_EQ(ScreenCells[6][6].ch, ' ');
}

TEST_F(Console, LocalModeSendsNothingAndRingsTheLocalBell)
{
    // A speed of 0 is what marks a local session.
    DoorSession.BaudRate = 0;
    // The count of bells runs on from test to test, so the difference is compared and not the
    // total.
    uint32_t beeps = ScreenBeeps;
    DoorWrite("hello");
    DoorWriteLn("x");
    DoorColor(1, 2);
    DoorGotoXY(2, 2);
    DoorClrScr();
    DoorSendRemote("!|1K");
    DoorBell();
    EXPECT_EQ(CallerSent(), "");
    EXPECT_EQ(ScreenBeeps, beeps + 1);
}

TEST_F(Console, RemoteBellGoesToTheCallerOnly)
{
    uint32_t beeps = ScreenBeeps;
    DoorBell();
    EXPECT_EQ(Visible(CallerSent()), "\\x07");
    EXPECT_EQ(ScreenBeeps, beeps);
}

TEST_F(Console, SendRemoteShowsNothingLocally)
{
    // 14 on 1 is attribute 0x1E. The caller gets the text in grey on black with a line end and
    // then this colour again, while the local cursor and attribute do not move.
    DoorColor(14, 1);
    CallerSent().clear();
    DoorSendRemote("!|1K|*");
    EXPECT_EQ(Visible(CallerSent()), Visible("\x1b[0;37;40m!|1K|*\r\n\x1b[0;1;33;44m"));
    EXPECT_EQ(RowText(1, 1, 6), "      ");
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    EXPECT_EQ(TextAttr, 0x1E);
}

TEST_F(Console, NoPortMeansNoRemoteOutput)
{
    // Closing the port is enough to end the remote side; the local screen and keyboard go on
    // working.
    ComClose();
    ASSERT_FALSE(ComIsOpen());
    EXPECT_FALSE(DoorRemote());
    DoorWrite("x");
    KbdPush('q');
    EXPECT_EQ(DoorReadKey(), 'q');
    EXPECT_EQ(RowText(1, 1, 1), "x");
}

TEST_F(Console, ReadKeyReturnsOrdinaryKeysAndSwallowsSpecialOnes)
{
    KbdPushSpecial(ScanF1);
    KbdPushSpecial(ScanUp);
    KbdPushSpecial(ScanLeft);
    // With ChatActive set, F10 is swallowed like the others, so a single read empties the queue
    // down to the q.
    ChatActive = true;
    KbdPushSpecial(ScanF10);
    KbdPush('q');
    EXPECT_EQ(DoorReadKey(), 'q');
    EXPECT_FALSE(KbdKeyWaiting());
}

TEST_F(Console, SysopKeysChangeTheTimeAndTheStatusShowsIt)
{
    // Each F7 adds 5 minutes to the 60 of the session, giving 70. The time left shows all 70
    // because no time has passed.
    KbdPushSpecial(ScanF7);
    KbdPushSpecial(ScanF7);
    KbdPush('a');
    EXPECT_EQ(DoorReadKey(), 'a');
    EXPECT_EQ(DoorSession.TimeLimit, 70);
    EXPECT_EQ(RowText(25, 66, 14), "Time Left : 70");

    KbdPushSpecial(ScanF6);
    KbdPush('b');
    EXPECT_EQ(DoorReadKey(), 'b');
    EXPECT_EQ(DoorSession.TimeLimit, 65);
    EXPECT_EQ(RowText(25, 66, 14), "Time Left : 65");
}

TEST_F(Console, DroppingTypeAheadStillLetsSysopKeysAct)
{
    // The a is dropped, F7 raises the limit from 60 to 65, and the b goes with it.
    KbdPush('a');
    KbdPushSpecial(ScanF7);
    KbdPush('b'); // taken by the read that follows a sysop key, as DoorReadKey does
    DoorDropWaitingKeys();
    EXPECT_FALSE(DoorKeyPressed());
    EXPECT_EQ(DoorSession.TimeLimit, 65);
    EXPECT_EQ(RowText(25, 66, 14), "Time Left : 65");
    DoorDropWaitingKeys(); // nothing waiting: back at once
    KbdPush('c');
    EXPECT_EQ(DoorReadKey(), 'c');
}

TEST_F(Console, HomeSwitchesTheStatusView)
{
    // Each press turns the view over and redraws the rows at once, so the text on row 24 changes
    // within the same read.
    KbdPushSpecial(ScanHome);
    KbdPush('c');
    EXPECT_EQ(DoorReadKey(), 'c');
    EXPECT_TRUE(StatusHelpView);
    EXPECT_EQ(RowText(24, 2, 19), "[F6] Take 5 Minutes");
    KbdPushSpecial(ScanHome);
    KbdPush('d');
    EXPECT_EQ(DoorReadKey(), 'd');
    EXPECT_FALSE(StatusHelpView);
    EXPECT_EQ(RowText(24, 2, 12), "TEST CALLER ");
}

TEST_F(Console, AKeyAlreadyWaitingIsReturnedWithoutTheTimeCheck)
{
    // With no minutes left a wait would end the door, but the limit is looked at only when there
    // is no key to return.
    DoorSession.TimeLimit = 0;
    KbdPush('x');
    EXPECT_EQ(DoorReadKey(), 'x');
}

TEST_F(Console, F9EndsTheDoor)
{
    // The empty pattern matches any output, so what is tested is that the door exits, and with 0.
    EXPECT_EXIT(
        {
            KbdPushSpecial(ScanF9);
            DoorReadKey();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Console, TimeUsedUpEndsTheDoorWithItsMessage)
{
    // The caller is moved to row 23 and sent an empty line and then the message, both with the
    // reset and colour of DoorWriteLn. Visible writes ESC as a backslash and an e, so each
    // backslash is escaped for the pattern and again for C++.
    EXPECT_EXIT(
        {
            ExitProcAdd(DumpOnExit);
            DoorSession.TimeLimit = 0;
            DoorReadKey();
        },
        ::testing::ExitedWithCode(0),
        "REMOTE\\[\\\\e\\[23;1H\\\\e\\[0;1;33;40m\\\\e\\[0;37;40m\\\\r\\\\n\\\\e\\[0;1;33;40m"
        "Sorry, your time has expired!\\\\e\\[0;37;40m\\\\r\\\\n\\\\e\\[0;1;33;40m\\]\n"
        "ROW22\\[Sorry, your time has expired! ");
}

TEST_F(Console, ThreeQuietSpansEndTheDoor)
{
    // Three spans of 61 seconds have to be enough. If they were not, the steps after them would
    // end in a typed z, the read would return, and the missing exit would fail the test.
    EXPECT_EXIT(
        {
            ExitProcAdd(DumpOnExit);
            RunScript("AAAA");
            DoorReadKey();
        },
        ::testing::ExitedWithCode(0), "ROW22\\[Keyboard input time has expired! ");
}

TEST_F(Console, TwoQuietSpansStillWaitForTheKey)
{
    RunScript("AAK");
    EXPECT_EQ(DoorReadKey(), 'k');
    EXPECT_EQ(idleStep, 3u);
}

TEST_F(Console, ASwallowedKeyStartsTheQuietCountAgain)
{
    // There are four quiet spans in all, but F1 comes after the second, so there are never three
    // in a row. A swallowed key thus counts as a sign of life although it returns nothing.
    RunScript("AAFAAK");
    EXPECT_EQ(DoorReadKey(), 'k');
    EXPECT_EQ(idleStep, 6u);
}

TEST_F(Console, QuietSpansAreMeasuredAcrossMidnight)
{
    // The first step goes from 23:59:30 to 00:00:31, where a plain difference of the clock times
    // would be negative. The spans still have to add up to the same end.
    DoorSession.LogonTime = LogonClock{23, 59, 0, 0};
    SetClock(23, 59, 30);
    EXPECT_EXIT(
        {
            ExitProcAdd(DumpOnExit);
            RunScript("AAAA");
            DoorReadKey();
        },
        ::testing::ExitedWithCode(0), "ROW22\\[Keyboard input time has expired! ");
}

TEST_F(Console, TheStatusLineKeepsCountingWhileNobodyTypes)
{
    // The two steps make 122 seconds, which is 2 whole minutes.
    RunScript("AAK");
    EXPECT_EQ(DoorReadKey(), 'k');
    // Two spans of 61 s redrawn: 2 minutes on.
    EXPECT_EQ(RowText(24, 66, 14), "Time On  :   2");
}

// The caller's side of the line: keys typed, carrier dropped.
class ConsoleOnLine : public Console {};

TEST_F(ConsoleOnLine, CallerKeysArriveDecoded)
{
    // An arrow is ignored like the sysop's; DEL is Backspace, CR LF one Enter.
    LinePushInput(1, "\x1b[Ax\x7f\r\n\x1b[12;40Ry");
    // The arrow in front of the x has to be read as a whole; if just its ESC were dropped, a "["
    // would come here.
    EXPECT_EQ(DoorReadKey(), 'x');
    EXPECT_EQ(DoorReadKey(), 8);
    EXPECT_EQ(DoorReadKey(), '\r');
    EXPECT_EQ(DoorReadKey(), 'y') << "the cursor report was no key";
    // A lone ESC is ESC once its quiet time has passed, also to a prompt
    // that only asks whether a key is waiting.
    LinePushInput(1, "\x1b");
    EXPECT_EQ(DoorReadKey(), 0x1b);
    LinePushInput(1, "\x1b");
    // Waits until the ESC is ready as a key of its own, because until then it could be the start
    // of a sequence.
    EXPECT_TRUE(WaitFor([] { return ComCharReady(); }));
    EXPECT_TRUE(DoorKeyPressed());
    DoorDropWaitingKeys();
    EXPECT_FALSE(DoorKeyPressed());
    KbdPush('L');
    LinePushInput(1, "R");
    EXPECT_TRUE(DoorKeyPressed());
    EXPECT_EQ(DoorReadKey(), 'L') << "the local keyboard comes first";
    EXPECT_EQ(DoorReadKey(), 'R');
}

TEST_F(ConsoleOnLine, OutputReachesTheLine)
{
    DoorWrite("Hello");
    DoorGotoXY(5, 12);
    // Output may still be held back in the program, so it is flushed before the line is asked for
    // what it got.
    PlatformFlushAll();
    EXPECT_EQ(Visible(LineTakeOutput(1)), Visible("Hello\x1b[12;5H"));
}

TEST_F(ConsoleOnLine, CarrierLossEndsTheDoor)
{
    // The carrier is gone before the read begins. With an empty script the first idle call would
    // type a z, so a read that missed the loss would return instead of hanging.
    EXPECT_EXIT(
        {
            ExitProcAdd(DumpOnExit);
            RunScript("");
            LineSetCarrier(1, false);
            DoorReadKey();
        },
        ::testing::ExitedWithCode(0), "ROW22\\[Loss of Carrier Detected!  Returning to BBS! ");
}

TEST_F(ConsoleOnLine, HangUpDuringTheWaitEndsTheDoorAtOnce)
{
    // The carrier drops in the first idle call and a second one would type a z, so the door has to
    // look at the carrier between the two.
    EXPECT_EXIT(
        {
            ExitProcAdd(DumpOnExit);
            RunScript("C");
            DoorReadKey();
        },
        ::testing::ExitedWithCode(0), "ROW22\\[Loss of Carrier Detected!  Returning to BBS! ");
}

} // namespace

// What ends the door is looked at in one place: each case, and what a look
// watches; the sysop's F9 is taken from among the keys, the others stay.
TEST_F(ConsoleOnLine, WhatEndsTheDoorIsFoundByOneLook)
{
    constexpr unsigned All = EndOnSignal | EndOnCarrier | EndOnTime | EndOnSysopKey;
    EXPECT_EQ(DoorEndDue(All), DoorEnd::None);

    KbdPush('a');
    KbdPushSpecial(ScanF9);
    KbdPush('b');
    // Without EndOnSysopKey in the mask the F9 is neither reported nor taken, so the next look can
    // still find it.
    EXPECT_EQ(DoorEndDue(All & ~EndOnSysopKey), DoorEnd::None);
    // F9 is found behind the a, and taking it must leave a and b waiting in their order.
    EXPECT_EQ(DoorEndDue(All), DoorEnd::SysopKey);
    EXPECT_EQ(DoorEndDue(All), DoorEnd::None) << "F9 was taken";
    EXPECT_EQ(KbdReadKey(), 'a');
    EXPECT_EQ(KbdReadKey(), 'b');

    DoorSession.TimeLimit = 0;
    // No time is left, but this look does not ask about time, so it reports nothing.
    EXPECT_EQ(DoorEndDue(EndOnSysopKey | EndOnCarrier), DoorEnd::None);
    EXPECT_EQ(DoorEndDue(All), DoorEnd::TimeUp);
    LineSetCarrier(1, false);
    EXPECT_EQ(DoorEndDue(All), DoorEnd::Carrier) << "a caller gone comes before the time";
    // Carrier and time are put right again, so that in the child below the signal is the one cause
    // left.
    LineSetCarrier(1, true);
    DoorSession.TimeLimit = 60;

    // SIGTERM's state stays once set: looked at in a child.
    EXPECT_EXIT(
        {
            ExitRequestHalt();
            _exit(DoorEndDue(All & ~EndOnSignal) == DoorEnd::None && DoorEndDue(All) == DoorEnd::Signal ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}
