// The cell screen: teletype output, window, scrolling, wrapping and clearing.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every row starts filled with its own letter ('a' for row 1), so a scroll
// shows which rows moved and which stayed.
char Marker(int row)
{
    // Row 1 gives 'a' and row 25 gives 'y', so on the 25-row screen no two rows share a letter;
    // the modulo keeps the result a lowercase letter past row 26.
    return static_cast<char>('a' + (row - 1) % 26);
}

// The reset must come first: it blanks the cells and puts back the full window, the home position
// and attribute 7, so nothing carries over from the case before. The letters are then stored
// straight into the cells, which leaves the cursor at home.
void FillMarkers()
{
    ScreenReset();
    for (int row = 1; row <= ScreenRows; row++)
        for (int col = 1; col <= ScreenCols; col++)
            ScreenCells[row - 1][col - 1] = Cell{static_cast<uint8_t>(Marker(row)), 0x07};
}

// An expected cell in whole-screen coordinates, whatever window the case sets.
struct CellIs {
    int col, row; // 1-based screen position
    uint8_t ch, attr;
};

// Two coordinate systems meet here: the start and end positions count from the window's corner,
// the cells from the screen's. In window 11,5 to 20,10 the cursor at 5,3 stands on screen column
// 15, row 7, so a CR there leads to screen column 11, row 7.
struct TeletypeCase {
    const char* name;
    int x1, y1, x2, y2; // window
    int startX, startY; // cursor inside the window
    std::string input;
    int endX, endY;
    std::vector<CellIs> cells;
};

// It differs from the 0x07 of the marker rows, so the attribute alone tells a written or
// scrolled-in cell from an untouched one.
constexpr uint8_t A = 0x1E; // attribute the cases write in
constexpr uint8_t Blank = ' ';

// Wrapping and scrolling happen as soon as the last column is written, not at the next glyph. So
// "Q" in the last cell of an 80 by 23 window is found on row 22 afterwards, with the cursor on a
// blank row 23. In the narrow window the LF on window row 6, screen row 10, moves rows 6 to 10 up
// one: row 5 shows 'f', row 9 shows 'j', row 10 is blank in the current attribute, and columns 10
// and 21 keep their letters.
const TeletypeCase teletypeCases[] = {
    {"glyphs advance the cursor", 1, 1, 80, 25, 1, 1, "AB", 3, 1, {{1, 1, 'A', A}, {2, 1, 'B', A}, {3, 1, 'a', 7}}},
    {"CR goes to the window's first column", 11, 5, 20, 10, 5, 3, "\r", 1, 3, {{11, 7, 'g', 7}}},
    {"LF moves down and keeps the column", 1, 1, 80, 23, 3, 4, "\n", 3, 5, {{3, 4, 'd', 7}}},
    {"BS moves left without erasing", 1, 1, 80, 23, 5, 3, "\b", 4, 3, {{4, 3, 'c', 7}}},
    {"BS at column 1 stays", 11, 5, 20, 10, 1, 2, "\b", 1, 2, {{10, 6, 'f', 7}}},
    {"BEL writes nothing", 1, 1, 80, 23, 5, 3, "\a", 5, 3, {{5, 3, 'c', 7}}},
    {"NUL, TAB and ESC are glyphs",
     1,
     1,
     80,
     23,
     1,
     1,
     std::string("\0\t\x1b", 3),
     4,
     1,
     {{1, 1, 0, A}, {2, 1, 9, A}, {3, 1, 0x1B, A}}},
    {"wrap after the right edge", 1, 1, 80, 23, 79, 1, "XYZ", 2, 2, {{79, 1, 'X', A}, {80, 1, 'Y', A}, {1, 2, 'Z', A}}},
    {"the right edge wraps at once", 1, 1, 80, 23, 80, 1, "X", 1, 2, {{80, 1, 'X', A}, {1, 2, 'b', 7}}},
    {"wrap inside a narrow window",
     11,
     5,
     20,
     10,
     9,
     1,
     "ABC",
     2,
     2,
     {{19, 5, 'A', A}, {20, 5, 'B', A}, {21, 5, 'e', 7}, {11, 6, 'C', A}}},
    {"LF on the bottom row scrolls the window only",
     1,
     1,
     80,
     23,
     7,
     23,
     "\n",
     7,
     23,
     {{1, 1, 'b', 7}, {80, 22, 'w', 7}, {1, 23, Blank, A}, {80, 23, Blank, A}, {1, 24, 'x', 7}, {1, 25, 'y', 7}}},
    {"writing the window's last cell scrolls",
     1,
     1,
     80,
     23,
     80,
     23,
     "Q",
     1,
     23,
     {{80, 22, 'Q', A}, {79, 22, 'w', 7}, {1, 23, Blank, A}, {1, 24, 'x', 7}}},
    {"scrolling a narrow window leaves the sides",
     11,
     5,
     20,
     10,
     3,
     6,
     "\n",
     3,
     6,
     {{11, 5, 'f', 7},
      {20, 9, 'j', 7},
      {11, 10, Blank, A},
      {20, 10, Blank, A},
      {10, 5, 'e', 7},
      {21, 10, 'j', 7},
      {11, 11, 'k', 7},
      {11, 4, 'd', 7}}},
    {"CR LF pairs make lines", 1, 24, 80, 25, 1, 1, "AB\r\nC", 2, 2, {{1, 24, 'A', A}, {1, 25, 'C', A}}},
};

TEST(ScreenTeletype, Cases)
{
    for (const TeletypeCase& c : teletypeCases) {
        SCOPED_TRACE(c.name);
        // The order matters: the reset inside would undo a window, cursor or TextAttr set before
        // it.
        FillMarkers();
        ScreenWindow(c.x1, c.y1, c.x2, c.y2);
        GotoXY(c.startX, c.startY);
        // GotoXY ignores a position outside the window, so a mistyped start in the table stops
        // here instead of giving puzzling cell mismatches later.
        ASSERT_EQ(WhereX(), c.startX);
        ASSERT_EQ(WhereY(), c.startY);
        TextAttr = A;
        // The loop goes by the string's length, so a NUL in the input is sent too; unsigned char
        // keeps bytes above 0x7F from turning negative.
        for (unsigned char ch : c.input) ScreenPutChar(ch);
        EXPECT_EQ(WhereX(), c.endX);
        EXPECT_EQ(WhereY(), c.endY);
        for (const CellIs& cell : c.cells) {
            const Cell& got = ScreenCells[cell.row - 1][cell.col - 1];
            EXPECT_EQ(got.ch, cell.ch) << "char at column " << cell.col << ", row " << cell.row;
            EXPECT_EQ(got.attr, cell.attr) << "attribute at column " << cell.col << ", row " << cell.row;
        }
    }
}

TEST(ScreenTeletype, BellIsCountedAndGenerationMoves)
{
    ScreenReset();
    // Both counters are compared with values read here, so the test does not depend on what a
    // reset does to them.
    uint32_t beeps = ScreenBeeps;
    uint32_t generation = ScreenGeneration;
    ScreenPutChar(7);
    EXPECT_EQ(ScreenBeeps, beeps + 1);
    ScreenWrite("x");
    EXPECT_NE(ScreenGeneration, generation);
    generation = ScreenGeneration;
    // Moving the cursor counts as a change of the screen even though no cell is written.
    GotoXY(5, 5);
    EXPECT_NE(ScreenGeneration, generation);
}

TEST(ScreenCellsDirect, TextIsCutAtTheEdgesAndRectanglesCopyRowAfterRow)
{
    ScreenReset();
    GotoXY(3, 3);
    uint32_t generation = ScreenGeneration;
    // The text starts left of the screen: 'a' and 'b' fall on columns -1 and 0 and are dropped,
    // 'c' and 'd' land on columns 1 and 2.
    ScreenPutText(-1, 25, "abcd", 0x70);
    // Here 'w', 'x' and 'y' fill columns 78 to 80 and 'z' is dropped; had it wrapped, it would
    // stand in the first cell of row 2.
    ScreenPutText(78, 1, "wxyz", 0x1F);
    EXPECT_NE(ScreenGeneration, generation);
    EXPECT_EQ(ScreenCells[24][0].ch, 'c');
    EXPECT_EQ(ScreenCells[24][1].ch, 'd');
    EXPECT_EQ(ScreenCells[24][1].attr, 0x70);
    EXPECT_EQ(ScreenCells[0][79].ch, 'y');
    EXPECT_EQ(ScreenCells[1][0].ch, ' ') << "nothing wraps";
    EXPECT_EQ(WhereX(), 3) << "the cursor stays";

    // Three columns by two rows: box[0] to box[2] hold row 1, box[3] to box[5] hold row 2.
    Cell box[6];
    ScreenSave(78, 1, 80, 2, box);
    EXPECT_EQ(box[0].ch, 'w');
    EXPECT_EQ(box[2].ch, 'y');
    EXPECT_EQ(box[3].ch, ' ');
    generation = ScreenGeneration;
    // The same shape goes back at another place, so box[1], the 'x' from column 79, must turn up
    // at column 2 of row 10.
    ScreenRestore(1, 10, 3, 11, box);
    EXPECT_NE(ScreenGeneration, generation);
    EXPECT_EQ(ScreenCells[9][1].ch, 'x');
    EXPECT_EQ(ScreenCells[9][1].attr, 0x1F);

    // There is room for one cell, while columns 79 to 81 would need three, so the save must refuse
    // the whole rectangle and not cut it to fit.
    Cell untouched = {'?', 1};
    ScreenSave(79, 1, 81, 1, &untouched);  // not inside the screen
    ScreenRestore(3, 1, 2, 1, &untouched); // empty
    EXPECT_EQ(untouched.ch, '?');
}

TEST(ScreenWindow, PositionsOutsideTheWindowAreIgnored)
{
    ScreenReset();
    ScreenWindow(1, 1, 80, 23);
    GotoXY(10, 12);
    // Each entry breaks one limit. Row 24 exists on the screen but lies below this window, so the
    // window's size decides, not the screen's.
    const struct {
        int x, y;
    } outside[] = {{0, 1}, {1, 0}, {81, 1}, {1, 24}, {-3, 5}, {5, 100}};
    for (auto p : outside) {
        GotoXY(p.x, p.y);
        EXPECT_EQ(WhereX(), 10) << p.x << "," << p.y;
        EXPECT_EQ(WhereY(), 12) << p.x << "," << p.y;
    }
    // The last column and row still belong to the window.
    GotoXY(80, 23);
    EXPECT_EQ(WhereX(), 80);
    EXPECT_EQ(WhereY(), 23);
}

TEST(ScreenWindow, NewWindowHomesTheCursorAndBadOnesAreIgnored)
{
    ScreenReset();
    ScreenWindow(1, 24, 80, 25);
    EXPECT_EQ(WindowTop(), 24);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    // Off the home position, so a window that is ignored can be told from one that is accepted and
    // homes the cursor.
    GotoXY(3, 2);
    // Rows 24-25 as the exit leaves them: the cursor stands on screen row 24.
    const struct {
        int x1, y1, x2, y2;
    } bad[] = {{0, 1, 80, 25}, {1, 1, 81, 25}, {5, 1, 4, 25}, {1, 26, 80, 26}, {1, 10, 80, 9}};
    for (auto w : bad) {
        ScreenWindow(w.x1, w.y1, w.x2, w.y2);
        EXPECT_EQ(WindowLeft(), 1);
        EXPECT_EQ(WindowTop(), 24);
        EXPECT_EQ(WindowRight(), 80);
        EXPECT_EQ(WindowBottom(), 25);
        EXPECT_EQ(WhereX(), 3);
        EXPECT_EQ(WhereY(), 2);
    }
}

TEST(ScreenClear, ClrScrFillsOnlyTheWindowInTextAttr)
{
    FillMarkers();
    ScreenWindow(11, 5, 20, 10);
    // Away from home, so that the position 1,1 below is the work of ClrScr.
    GotoXY(4, 4);
    TextAttr = 0x4F;
    ClrScr();
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    for (int row = 1; row <= ScreenRows; row++)
        for (int col = 1; col <= ScreenCols; col++) {
            // The whole screen is checked, so a clear that spills one row or column past the
            // window fails too.
            bool inside = row >= 5 && row <= 10 && col >= 11 && col <= 20;
            const Cell& cell = ScreenCells[row - 1][col - 1];
            EXPECT_EQ(cell.ch, inside ? ' ' : Marker(row)) << col << "," << row;
            EXPECT_EQ(cell.attr, inside ? 0x4F : 0x07) << col << "," << row;
        }
}

TEST(ScreenClear, ClrEolClearsToTheWindowEdgeAndKeepsTheCursor)
{
    FillMarkers();
    ScreenWindow(11, 5, 20, 10);
    // Window position 4,2 is screen column 14, row 6, which is ScreenCells[5][13].
    GotoXY(4, 2);
    TextAttr = 0x70;
    ClrEol();
    EXPECT_EQ(WhereX(), 4);
    EXPECT_EQ(WhereY(), 2);
    EXPECT_EQ(ScreenCells[5][12].ch, 'f'); // column 13, before the cursor
    EXPECT_EQ(ScreenCells[5][13].ch, ' '); // column 14, the cursor
    EXPECT_EQ(ScreenCells[5][13].attr, 0x70);
    EXPECT_EQ(ScreenCells[5][19].ch, ' '); // column 20, the window's edge
    EXPECT_EQ(ScreenCells[5][20].ch, 'f'); // column 21, outside
    EXPECT_EQ(ScreenCells[6][13].ch, 'g'); // the next row
}

TEST(ScreenCursor, ShapeAndReset)
{
    ScreenReset();
    // The usual shape is read and not assumed; the test asks only that a set shape reads back.
    uint16_t normal = ScreenCursorShape();
    ScreenSetCursorShape(0x2000);
    EXPECT_EQ(ScreenCursorShape(), 0x2000);
    ScreenSetCursorShape(normal);
    EXPECT_EQ(ScreenCursorShape(), normal);

    TextAttr = 0x1F;
    // Attribute, window, cursor and cells are all disturbed first, so each check after the reset
    // has something to undo. The text starts at the window's corner, which is ScreenCells[4][4].
    ScreenWindow(5, 5, 10, 10);
    ScreenWrite("zz");
    ScreenReset();
    EXPECT_EQ(TextAttr, 7);
    EXPECT_EQ(WindowLeft(), 1);
    EXPECT_EQ(WindowBottom(), 25);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    EXPECT_EQ(ScreenCells[4][4].ch, ' ');
    EXPECT_EQ(ScreenCells[4][4].attr, 7);
}

// Sixteen cells a step against the plain loop: each byte value at each
// place of two steps and a tail, each count; cells past the glyphs stay.
TEST(ScreenGlyphs, TheSixteenCellStepWritesWhatThePlainLoopWrites)
{
    for (int b = 0; b < 256; ++b)
        for (size_t at = 0; at < 40; ++at) {
            std::vector<uint8_t> text(40, 0xDB);
            text[at] = static_cast<uint8_t>(b);
            // Counts of at and at + 1 end just before and just after the odd byte. 33 is two steps
            // of sixteen and one cell over, 40 is two steps and eight over.
            for (size_t count : {size_t{0}, at, at + 1, size_t{16}, size_t{33}, size_t{40}}) {
                // Eight cells more than the longest count, so a step that writes too far changes a
                // '.' that the loop below compares.
                std::vector<Cell> fast(48, Cell{'.', 0x07}), plain = fast;
                const size_t n = GlyphsToCells(fast.data(), text.data(), count, 0x1E);
                EXPECT_EQ(n, GlyphsToCellsPlain(plain.data(), text.data(), count, 0x1E)) << b << " at " << at;
                for (size_t i = 0; i < fast.size(); ++i)
                    ASSERT_TRUE(fast[i].ch == plain[i].ch && fast[i].attr == plain[i].attr)
                        << "byte " << b << " at " << at << ", count " << count << ", cell " << i;
            }
        }
}

} // namespace
