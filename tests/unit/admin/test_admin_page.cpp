// The advertisement as the page draws it: small screen files against the
// cells they must give, through the door's local ANSI emulation itself and
// through the page's rendering of the file, and the cells as HTML.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/htmlpage.h"
#include "door/ansi.h"
#include "lister/listfile.h"
#include "platform/screen.h"
#include "tests/unit/platform/test_support.h"

namespace {

// Holds two ways of drawing an ANSI screen to one table of expected cells, then checks how cells
// turn into HTML. A case's bytes go through the local emulation, which draws into the global
// ScreenCells, and through a file that RenderAnsiFile reads into rows. ExpectCells compares either
// result with the case's runs and wants blanks everywhere else. The emulation keeps its state
// between cases, so it is reset before each one.
struct Run {
    int col, row;     // 1-based
    std::string text; // code page 437 bytes
    uint8_t attr;
};

struct ScreenCase {
    const char* name;
    std::string file;
    std::vector<Run> cells; // every other cell is blank
    bool fileOnly;          // a rule of screen files, not of the emulation
};

// The attribute holds the foreground in its low four bits, the background in the next three and
// blink in the top bit. Blue on grey is 0x71, background 7 and foreground 1. Blink with red from
// the starting 0x0F keeps the bright bit: 0x80 + 0x08 + 0x04 = 0x8C.
const ScreenCase Cases[] = {
    {"plain text in the screen colour", "AB", {{1, 1, "AB", 0x0F}}, false},
    {"bright yellow, then blue on grey", "\x1b[0;1;33mX\x1b[0;34;47mY", {{1, 1, "X", 0x0E}, {2, 1, "Y", 0x71}}, false},
    {"blink keeps the colour", "\x1b[5;31mZ", {{1, 1, "Z", 0x8C}}, false},
    {"cursor moves", "\x1b[3;10HQ\x1b[1;1HR", {{1, 1, "R", 0x0F}, {10, 3, "Q", 0x0F}}, false},
    {"clear screen homes", "JUNK\x1b[2JK", {{1, 1, "K", 0x0F}}, false},
    {"code page 437 glyphs", "\xb0\xdb\x01", {{1, 1, "\xb0\xdb\x01", 0x0F}}, false},
    {"save and restore", "\x1b[sAB\x1b[uC", {{1, 1, "CB", 0x0F}}, false},
    {"clear to end of line", "ABCDEF\x1b[3D\x1b[K", {{1, 1, "ABC", 0x0F}}, false},
    {"CR LF", "A\r\nB", {{1, 1, "A", 0x0F}, {1, 2, "B", 0x0F}}, false},
    // The file is read by lines: an LF alone ends one too.
    {"LF alone ends a line", "AB\nC", {{1, 1, "AB", 0x0F}, {1, 2, "C", 0x0F}}, true},
    {"right moves and wrap at column 80", "\x1b[78CABC", {{79, 1, "AB", 0x0F}, {1, 2, "C", 0x0F}}, false},
    {"nothing after Ctrl-Z", "AB\x1a\x1b[2JCD", {{1, 1, "AB", 0x0F}}, true},
};

void ExpectCells(const ScreenCase& c, const Cell (&cells)[ScreenRows][ScreenCols], int rows, const char* how)
{
    // Marks the cells that a run covers, so that the second pass can demand blanks in the rest.
    // Runs must lie within the first rows lines, or the marking goes out of range.
    std::vector<std::vector<bool>> set(rows, std::vector<bool>(ScreenCols, false));
    for (const Run& r : c.cells)
        for (size_t i = 0; i < r.text.size(); i++) {
            const Cell& cell = cells[r.row - 1][r.col - 1 + static_cast<int>(i)];
            EXPECT_EQ(cell.ch, static_cast<uint8_t>(r.text[i])) << c.name << " " << how;
            EXPECT_EQ(cell.attr, r.attr) << c.name << " " << how << " col " << r.col + i;
            set[r.row - 1][r.col - 1 + i] = true;
        }
    for (int row = 0; row < rows; row++)
        for (int col = 0; col < ScreenCols; col++)
            if (!set[row][col]) {
                // Only the character of an uncovered cell is compared; its colour may be anything.
                EXPECT_EQ(cells[row][col].ch, ' ') << c.name << " " << how << " at " << col + 1 << "," << row + 1;
            }
}

TEST(AdminPage, ScreenFilesGiveTheCellsOfTheLocalEmulation)
{
    std::string dir, oldCwd;
    ASSERT_TRUE(EnterScratchDir("mqpage", dir, oldCwd));
    for (const ScreenCase& c : Cases) {
        if (!c.fileOnly) {
            // Colour, window, cursor and parser state are global. Without this a case would start
            // from whatever the one before left behind.
            ScreenReset();
            // The window has 23 lines, the same number that ExpectCells is told to compare.
            ScreenWindow(1, 1, ScreenCols, 23);
            TextAttr = 0x0F;
            ClrScr();
            LocalAnsiReset();
            LocalAnsiWrite(c.file);
            ExpectCells(c, ScreenCells, 23, "emulation");
        }

        WriteFileBytes(dir + "/AD.ANS", c.file);
        std::vector<CellRow> rows;
        ASSERT_TRUE(RenderAnsiFile("AD.ANS", rows)) << c.name;
        static Cell picture[ScreenRows][ScreenCols];
        // The page may return fewer rows than the screen has; the missing ones are filled with
        // blanks. The whole picture is written each time, so the static array carries nothing over
        // from the last case.
        for (int r = 0; r < ScreenRows; r++)
            for (int col = 0; col < ScreenCols; col++)
                picture[r][col] = r < static_cast<int>(rows.size()) ? rows[r][col] : Cell{' ', 0x0F};
        ExpectCells(c, picture, 23, "page");
    }
    std::vector<CellRow> rows;
    EXPECT_FALSE(RenderAnsiFile("NONE.ANS", rows));
    ASSERT_TRUE(LeaveScratchDir(dir, oldCwd));
}

TEST(AdminPage, CellsBecomeEscapedSpansOfOneAttribute)
{
    CellRow row;
    for (Cell& c : row) c = {' ', 0x0F};
    row[0] = {'<', 0x0E};
    row[1] = {'&', 0x0E};
    row[2] = {0xDB, 0x9C};
    row[3] = {'"', 0x0F};
    const std::string html = CellsToHtml({row});
    // rfind with position 0 tests for a prefix. The first two cells share 0x0E and so one span,
    // f14 b0; 0x9C is blink, background 1 and foreground 12, which gives f12 b1 blink.
    EXPECT_EQ(html.rfind("<div class=\"line\"><span class=\"f14 b0\">&lt;&amp;</span>"
                         "<span class=\"f12 b1 blink\">",
                         0),
              0u)
        << html;
    // Byte 0xDB is the full block of code page 437, U+2588. The blanks after the quote have its
    // attribute 0x0F and continue its span.
    EXPECT_NE(html.find("\u2588</span><span class=\"f15 b0\">&quot;   "), std::string::npos) << html;
    EXPECT_EQ(HtmlEscape("<a href='x'>&</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;");
}

} // namespace
