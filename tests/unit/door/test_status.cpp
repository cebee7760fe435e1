// The status line in rows 24-25 and the minute counters.
#include <gtest/gtest.h>

#include <string>

#include "door/session.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "tests/unit/door/screen_support.h"
#include "tests/unit/platform/test_support.h"

namespace {

// A row of 80 blanks with texts placed at their 1-based columns.
std::string Layout(std::initializer_list<std::pair<int, std::string>> texts)
{
    // Starts from a full row of blanks, so a comparison with it also proves that nothing stands
    // between the texts. Each text must end by column 80, or the row would grow.
    std::string row(80, ' ');
    for (const auto& [col, text] : texts) row.replace(col - 1, text.size(), text);
    return row;
}

// Tests set DoorSession and the clock, draw, and then read the screen cells. The clock stands at
// 12:12:30 after a logon at 12:00, so 12 minutes are used and 48 remain of the session's default
// 60.
class StatusLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenReset();
        // The door's own window ends at row 23, so the status rows lie outside it.
        ScreenWindow(1, 1, 80, 23);
        TextAttr = 7;
        DoorSession = DoorSessionRecord{};
        DoorSession.UserName = "TEST CALLER";
        DoorSession.SecurityLevel = 20;
        DoorSession.BaudRate = 2400;
        DoorSession.LogonTime = LogonClock{12, 0, 0, 0};
        StatusTitle.clear();
        StatusHelpView = false;
        SetClock(12, 12, 30);
    }
    void TearDown() override { ClockOverride(nullptr, nullptr); }
};

TEST_F(StatusLine, NormalViewLayout)
{
    // A title starts at column 40 minus half its length: 46 characters start at 17 and the 10 of a
    // later test at 35.
    StatusTitle = std::string(46, 'T');
    DrawStatusLine(true);
    EXPECT_EQ(RowText(24), Layout({{2, "TEST CALLER "}, {17, std::string(46, 'T')}, {66, "Time On  :  12"}}));
    EXPECT_EQ(RowText(25),
              Layout({{2, "Security Level: 20"}, {33, "[HOME] For Help"}, {52, "(2400)"}, {66, "Time Left : 48"}}));
    for (int row = 23; row < 25; ++row)
        for (int col = 0; col < 80; ++col)
            ASSERT_EQ(ScreenCells[row][col].attr, 0x70) << "row " << row + 1 << " col " << col + 1;
}

TEST_F(StatusLine, LineSpeedIsCentredOnColumn55)
{
    struct Case {
        int32_t baud;
        int col;
        const char* text;
    };
    // The start is 55 minus half the length, rounded down: (300) has 5 characters and starts at
    // 53, (115200) has 8 and starts at 51. A speed of 0 is shown as LOCAL.
    const Case cases[] = {{0, 52, "(LOCAL)"}, {19200, 52, "(19200)"}, {300, 53, "(300)"}, {115200, 51, "(115200)"}};
    for (const Case& c : cases) {
        DoorSession.BaudRate = c.baud;
        DrawStatusLine(true);
        // Checks a blank on each side as well, because the screen is not reset between cases:
        // (300) is narrower than the (19200) before it, whose brackets must be gone.
        EXPECT_EQ(RowText(25).substr(c.col - 1, std::string(c.text).size() + 1), std::string(c.text) + " ") << c.text;
        EXPECT_EQ(RowText(25)[c.col - 2], ' ') << c.text;
    }
}

TEST_F(StatusLine, EmptyTitleWritesNothing)
{
    // Marks the row and draws without a full redraw, so the marks around the centre survive only
    // if an empty title writes nothing there.
    for (int col = 0; col < 80; ++col) ScreenCells[23][col] = Cell{'#', 0x70};
    DrawStatusLine(false);
    EXPECT_EQ(RowText(24).substr(38, 3), "###");
}

TEST_F(StatusLine, Counters)
{
    struct Case {
        LogonClock logon;
        int h, m, s;
        int16_t limit;
        const char* on;
        const char* left;
    };
    // Seconds are dropped, so 59 seconds count as 0 minutes. Time left is the limit minus the time
    // on and may go negative: -2 - 4 = -6. Numbers are padded to three places, and a longer one
    // such as 1439 widens the text.
    const Case cases[] = {
        {{12, 0, 0, 0}, 12, 0, 59, 60, "Time On  :   0", "Time Left : 60"},
        {{23, 50, 0, 0}, 0, 5, 0, 60, "Time On  :  15", "Time Left : 45"},
        {{12, 0, 0, 0}, 12, 4, 0, -2, "Time On  :   4", "Time Left : -6"},
        {{12, 0, 0, 0}, 13, 40, 0, 60, "Time On  : 100", "Time Left :-40"},
        {{0, 0, 0, 0}, 23, 59, 59, 1500, "Time On  : 1439", "Time Left : 61"},
    };
    for (const Case& c : cases) {
        DoorSession.LogonTime = c.logon;
        DoorSession.TimeLimit = c.limit;
        SetClock(c.h, c.m, c.s);
        DrawStatusLine(true);
        EXPECT_EQ(RowText(24).substr(65, std::string(c.on).size()), c.on);
        EXPECT_EQ(RowText(25).substr(65, std::string(c.left).size()), c.left);
    }
}

TEST_F(StatusLine, MinutesAcrossMidnight)
{
    DoorSession.LogonTime = LogonClock{23, 50, 0, 0};
    SetClock(0, 5, 0);
    EXPECT_EQ(MinutesOn(), 15);
    DoorSession.TimeLimit = 10;
    EXPECT_EQ(MinutesLeft(), -5);
    // Nearly a minute after logon in the same minute of the day must give 0, not a whole day of
    // 1440.
    SetClock(23, 50, 59);
    EXPECT_EQ(MinutesOn(), 0);
}

TEST_F(StatusLine, HelpViewAndBackLeaveNoRemnants)
{
    StatusTitle = "Marqueline";
    DrawStatusLine(true);
    StatusHelpView = true;
    DrawStatusLine(true);
    // Comparing whole rows shows that no letter of the other view is left between the new texts,
    // in either direction.
    EXPECT_EQ(RowText(24), Layout({{2, "[F6] Take 5 Minutes"}, {30, "[ALT]+[D] Drop To DOS"}, {65, "[F9] Quit Door"}}));
    EXPECT_EQ(RowText(25), Layout({{2, "[F7] Give 5 Minutes"}, {30, "[F10] Chat Mode"}}));
    StatusHelpView = false;
    DrawStatusLine(true);
    EXPECT_EQ(RowText(24), Layout({{2, "TEST CALLER "}, {35, "Marqueline"}, {66, "Time On  :  12"}}));
}

TEST_F(StatusLine, DrawingKeepsTheConsoleCursorColourAndWindow)
{
    // Position, colour and window all differ from what drawing rows 24 and 25 in 0x70 needs, so
    // anything not put back shows up.
    GotoXY(7, 9);
    TextAttr = 0x1E;
    uint16_t shape = ScreenCursorShape();
    DrawStatusLine(true);
    DrawStatusLine(false);
    EXPECT_EQ(WhereX(), 7);
    EXPECT_EQ(WhereY(), 9);
    EXPECT_EQ(TextAttr, 0x1E);
    EXPECT_EQ(WindowTop(), 1);
    EXPECT_EQ(WindowBottom(), 23);
    EXPECT_EQ(WindowLeft(), 1);
    EXPECT_EQ(WindowRight(), 80);
    EXPECT_EQ(ScreenCursorShape(), shape);
    EXPECT_EQ(ScreenCells[8][6].ch, ' ') << "rows 1-23 untouched";
}

TEST_F(StatusLine, LongTextsStayInsideTheirRows)
{
    DoorSession.UserName = std::string(100, 'N');
    DoorSession.TimeLimit = 30000;
    StatusTitle = std::string(120, 'T');
    // A marker just above the status rows: text running past the end of row 25 could scroll the
    // screen and move or wipe it.
    ScreenCells[22][0] = Cell{'w', 7};
    DrawStatusLine(true);
    // 30000 - 12 is 29988, but only four columns remain after the colon, so its last digit is cut.
    EXPECT_EQ(RowText(25).substr(65), "Time Left :2998") << "cut at column 80";
    EXPECT_EQ(RowText(24)[0], 'T');
    EXPECT_EQ(ScreenCells[22][0].ch, 'w') << "the status window never scrolls";
}

TEST_F(StatusLine, CursorHiddenAndShownAgainInItsShape)
{
    uint16_t shape = ScreenCursorShape();
    HideCursor();
    EXPECT_EQ(ScreenCursorShape(), 0x2000);
    // Hiding twice must not store the hidden shape 0x2000 as the one to bring back, or the cursor
    // would stay hidden after ShowCursor.
    HideCursor();
    ShowCursor();
    EXPECT_EQ(ScreenCursorShape(), shape);
}

} // namespace
