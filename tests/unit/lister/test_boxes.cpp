// Framed box lines: the cells each call paints, on both screens, and the
// bytes the caller receives.
#include <gtest/gtest.h>

#include <string>

#include "door/console.h"
#include "door/session.h"
#include "lister/boxes.h"
#include "platform/screen.h"
#include "tests/unit/door/caller_support.h"
#include "tests/unit/door/screen_support.h"

namespace {

// True when every cell from a to b in the row has the attribute.
::testing::AssertionResult Attrs(int row, int a, int b, uint8_t attr)
{
    // Both end columns are included, and the check stops at the first difference, so a failure
    // names the leftmost wrong column.
    for (int c = a; c <= b; c++)
        if (At(c, row).attr != attr)
            return ::testing::AssertionFailure() << "column " << c << " row " << row << " has attribute 0x" << std::hex
                                                 << int(At(c, row).attr) << ", want 0x" << int(attr);
    return ::testing::AssertionSuccess();
}

// A screen of '.' in attribute 0x55, so untouched cells stand out.
void Marked()
{
    for (auto& row : ScreenCells)
        for (Cell& c : row) c = Cell{'.', 0x55};
}

// Each test begins with marked cells and an empty capture, so what differs afterwards was done by
// the call under test. The marking and clearing come last in the set-up because opening the line
// and setting the colour may leave output of their own.
class BoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenReset();
        ScreenWindow(1, 1, 80, 23);
        DoorSession = DoorSessionRecord{};
        DoorSession.BaudRate = 19200;
        // A fatal failure here keeps the test body from running without a line.
        ASSERT_TRUE(OpenCallerOnMemoryLine());
        DoorColor(7, 0);
        Marked();
        CallerSent().clear();
    }
    void TearDown() override { ComClose(); }
};

TEST(CenterColumn, HalfTheWidthLessHalfTheText)
{
    // The two halves are rounded down separately: 17 characters in 80 columns give 40 - 8 = 32,
    // where halving the difference of 63 would give 31.
    EXPECT_EQ(CenterColumn("RETURNING TO BBS!", 80), 32);
    EXPECT_EQ(CenterColumn("NO LISTINGS!", 80), 34);
    EXPECT_EQ(CenterColumn("", 80), 40);
    EXPECT_EQ(CenterColumn("1. Enter Your BBS       ", 60), 18);
    EXPECT_EQ(CenterColumn("abc", 5), 1);
    // Eight-bit arithmetic: a text wider than the width wraps around.
    EXPECT_EQ(CenterColumn(std::string(30, 'x'), 10), 246);
}

TEST_F(BoxTest, TopLineWithTitle)
{
    // The arguments are left column, row, inner width, frame style, text colour, background, frame
    // colour, text and line part. The width leaves out the corners, so a box of 60 at column 10
    // has its right corner at 10 + 60 + 1 = 71.
    DrawBoxLine(10, 9, 60, 2, 15, 0, 15, " Main Menu ", BoxTop);
    EXPECT_EQ(At(10, 9).ch, 0xD5);
    EXPECT_EQ(Chars(9, 11, 35), std::string(25, '\xCD'));
    // The title has 11 characters, so it is centred at offset 30 - 5 = 25 inside the frame, which
    // is column 10 + 1 + 25 = 36.
    EXPECT_EQ(Chars(9, 36, 46), " Main Menu ");
    EXPECT_EQ(Chars(9, 47, 70), std::string(24, '\xCD'));
    EXPECT_EQ(At(71, 9).ch, 0xB8);
    EXPECT_TRUE(Attrs(9, 10, 71, 0x0F));
    EXPECT_EQ(At(72, 9).ch, '.') << "the top line has no shadow";
    EXPECT_EQ(At(9, 9).ch, '.');
    EXPECT_EQ(Chars(10, 10, 72), std::string(63, '.'));
    // The caller gets the whole rule first and then the title over it after a second cursor move.
    // The colour sequence is sent again even where the colour stays the same.
    EXPECT_EQ(CallerSent(), "\x1b[9;10H\x1b[0;1;37;40m\xD5" + std::string(60, '\xCD') +
                                "\xB8\x1b[9;36H\x1b[0;1;37;40m Main Menu \x1b[0;1;37;40m");
}

TEST_F(BoxTest, MiddleLineThroughTheDoor)
{
    DrawBoxLine(10, 11, 60, 2, 11, 0, 15, "1. Enter Your BBS       ", BoxMiddle);
    EXPECT_EQ(At(10, 11).ch, 0xB3);
    EXPECT_EQ(At(10, 11).attr, 0x0F);
    EXPECT_EQ(Chars(11, 11, 28), std::string(18, ' '));
    EXPECT_EQ(Chars(11, 29, 52), "1. Enter Your BBS       ");
    EXPECT_EQ(Chars(11, 53, 70), std::string(18, ' '));
    EXPECT_TRUE(Attrs(11, 11, 70, 0x0B));
    EXPECT_EQ(At(71, 11).ch, 0xB3);
    EXPECT_EQ(At(71, 11).attr, 0x0F);
    // The shadow of a middle line is one black blank just right of the border at column 71; column
    // 73 must stay untouched.
    EXPECT_EQ(At(72, 11).ch, ' ');
    EXPECT_EQ(At(72, 11).attr, 0x00);
    EXPECT_EQ(At(73, 11).ch, '.');
    // The door is left in the text colour 11, not in the frame colour 15 that drew the borders.
    EXPECT_EQ(DoorForeground(), 11);
    EXPECT_EQ(DoorBackground(), 0);
    std::string content = std::string(18, ' ') + "1. Enter Your BBS       " + std::string(18, ' ');
    // Padding and text travel as one run of 18 + 24 + 18 = 60 characters, so no second cursor move
    // is needed as it is for a title.
    EXPECT_EQ(CallerSent(), "\x1b[11;10H\x1b[0;1;37;40m\xB3\x1b[0;1;36;40m" + content +
                                "\x1b[0;1;37;40m\xB3\x1b[0;30;40m \x1b[0;1;36;40m");
}

TEST_F(BoxTest, BottomLineWithShadowAndTitle)
{
    DrawBoxLine(10, 17, 60, 3, 15, 0, 15, " ENTER YOUR CHOICE! ", BoxBottom);
    EXPECT_EQ(At(10, 17).ch, 0xC0);
    EXPECT_EQ(Chars(17, 11, 30), std::string(20, '\xC4'));
    EXPECT_EQ(Chars(17, 31, 50), " ENTER YOUR CHOICE! ");
    EXPECT_EQ(Chars(17, 51, 70), std::string(20, '\xC4'));
    EXPECT_EQ(At(71, 17).ch, 0xD9);
    EXPECT_TRUE(Attrs(17, 10, 71, 0x0F));
    EXPECT_EQ(At(72, 17).ch, ' ');
    EXPECT_EQ(At(72, 17).attr, 0x00);
    // The shadow row: the same line in black, one column to the right.
    EXPECT_EQ(At(10, 18).ch, '.');
    EXPECT_EQ(Chars(18, 11, 72), "\xC0" + std::string(60, '\xC4') + "\xD9");
    EXPECT_TRUE(Attrs(18, 11, 72, 0x00));
    EXPECT_EQ(At(73, 18).ch, '.');
    EXPECT_EQ(DoorForeground(), 15);
}

TEST_F(BoxTest, EmptyTitlesLeaveTheFrameWhole)
{
    DrawBoxLine(20, 2, 40, 4, 11, 0, 14, "", BoxTop);
    DrawBoxLine(20, 5, 40, 4, 11, 0, 14, "", BoxBottom);
    EXPECT_EQ(Chars(2, 20, 61), "\xD6" + std::string(40, '\xC4') + "\xB7");
    EXPECT_EQ(Chars(5, 20, 61), "\xD3" + std::string(40, '\xC4') + "\xBD");
    // Without a title the text colour 11 appears nowhere on the line; corners and rule both take
    // the frame colour 14.
    EXPECT_TRUE(Attrs(2, 20, 61, 0x0E));
    EXPECT_TRUE(Attrs(5, 20, 61, 0x0E));
    EXPECT_EQ(At(62, 2).ch, '.');
    // Position 0 means that the cursor move is the very first thing sent.
    EXPECT_EQ(CallerSent().find("\x1b[2;"), 0u);
    EXPECT_EQ(CallerSent().find("\x1b[2;", 1), std::string::npos) << "no second move for a title";
}

TEST_F(BoxTest, MiddleTextsAsWideAsTheBoxAndWider)
{
    DrawBoxLine(5, 3, 10, 1, 15, 0, 14, "ABCDEFGHIJ", BoxMiddle);
    EXPECT_EQ(Chars(3, 5, 17), "\xBA"
                               "ABCDEFGHIJ"
                               "\xBA ");
    // Sixteen characters are cut to the first ten, so the right border stays at column 16 and the
    // shadow at 17.
    DrawBoxLine(5, 4, 10, 1, 15, 0, 14, "ABCDEFGHIJKLMNOP", BoxMiddle);
    EXPECT_EQ(Chars(4, 5, 17), "\xBA"
                               "ABCDEFGHIJ"
                               "\xBA ");
    EXPECT_EQ(At(18, 4).ch, '.');
    DrawBoxLine(5, 5, 10, 1, 15, 0, 14, "", BoxMiddle);
    EXPECT_EQ(Chars(5, 5, 17), "\xBA" + std::string(10, ' ') + "\xBA ");
    // Odd width, even text: one blank before it, two after.
    DrawBoxLine(5, 6, 5, 3, 15, 0, 14, "ab", BoxMiddle);
    EXPECT_EQ(Chars(6, 5, 12), "\xB3 ab  \xB3 ");
}

TEST_F(BoxTest, BlinkingBackgroundAndOtherParts)
{
    // Background 9 sets the top attribute bit: 9 and frame colour 12 make 0x9C, 9 and text colour
    // 14 make 0x9E. The shadow at column 7 stays 0x00 and does not take the background.
    DrawBoxLine(1, 1, 4, 1, 14, 9, 12, "x", BoxMiddle);
    EXPECT_EQ(At(1, 1).attr, 0x9C);
    EXPECT_EQ(At(3, 1).attr, 0x9E);
    EXPECT_EQ(At(7, 1).attr, 0x00);
    CallerSent().clear();
    Marked();
    // A part number other than top, middle or bottom paints no cells, yet the closing change to
    // the text colour still happens.
    DrawBoxLine(1, 1, 4, 1, 14, 0, 12, "x", 4);
    EXPECT_EQ(Chars(1, 1, 10), std::string(10, '.'));
    EXPECT_EQ(CallerSent(), "\x1b[0;1;33;40m") << "only the final colour";
}

TEST_F(BoxTest, LocalLinesAreOneColumnWiderAndSendNothing)
{
    // The local version fills 61 inner columns for a width of 60: left border at 10, inside 11 to
    // 71, right border at 72 and shadow at 73. The text also starts one column later than on the
    // caller's line, at 30 instead of 29.
    DrawLocalBoxLine(10, 11, 60, 2, 11, 0, 15, "1. Enter Your BBS       ", BoxMiddle);
    EXPECT_EQ(At(10, 11).ch, 0xB3);
    EXPECT_EQ(At(10, 11).attr, 0x0F);
    EXPECT_EQ(Chars(11, 11, 29), std::string(19, ' '));
    EXPECT_EQ(Chars(11, 30, 53), "1. Enter Your BBS       ");
    EXPECT_TRUE(Attrs(11, 11, 71, 0x0B));
    EXPECT_EQ(At(72, 11).ch, 0xB3);
    EXPECT_EQ(At(72, 11).attr, 0x0F);
    EXPECT_EQ(At(73, 11).ch, ' ');
    EXPECT_EQ(At(73, 11).attr, 0x00);
    EXPECT_EQ(At(74, 11).ch, '.');
    EXPECT_EQ(TextAttr, 0x0F) << "local colour ends as frame on background";

    DrawLocalBoxLine(10, 9, 60, 2, 15, 0, 14, " Main Menu ", BoxTop);
    EXPECT_EQ(Chars(9, 10, 72), "\xD5" + std::string(25, '\xCD') + " Main Menu " + std::string(25, '\xCD') + "\xB8");
    // Different frame and text colours show that the title keeps 15 while the rule around it is
    // drawn in 14.
    EXPECT_TRUE(Attrs(9, 10, 35, 0x0E));
    EXPECT_TRUE(Attrs(9, 36, 46, 0x0F));
    EXPECT_EQ(At(73, 9).ch, '.');

    DrawLocalBoxLine(10, 17, 60, 3, 15, 0, 15, " ENTER YOUR CHOICE! ", BoxBottom);
    EXPECT_EQ(Chars(17, 10, 73),
              "\xC0" + std::string(20, '\xC4') + " ENTER YOUR CHOICE! " + std::string(21, '\xC4') + "\xD9 ");
    EXPECT_EQ(At(73, 17).attr, 0x00);
    EXPECT_EQ(At(10, 18).ch, '.');
    EXPECT_EQ(Chars(18, 11, 73), "\xC0" + std::string(61, '\xC4') + "\xD9");
    EXPECT_TRUE(Attrs(18, 11, 73, 0x00));
    EXPECT_EQ(At(74, 18).ch, '.');
    EXPECT_EQ(TextAttr, 0x0F);

    EXPECT_EQ(CallerSent(), "") << "the local drawing never reaches the caller";
}

TEST_F(BoxTest, LocalLinesFollowTheWindow)
{
    // Local cursor positions are relative to the window; the box still
    // lands on its screen row.
    ScreenWindow(1, 3, 80, 23);
    // Screen row 5 is row 3 of a window that starts at row 3. Used directly as a window position,
    // 5 would land on screen row 7.
    DrawLocalBoxLine(2, 5, 4, 1, 15, 0, 14, "", BoxTop);
    EXPECT_EQ(Chars(5, 2, 8), "\xC9\xCD\xCD\xCD\xCD\xCD\xBB");
    ScreenWindow(1, 1, 80, 23);
}

} // namespace
