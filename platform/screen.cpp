// The 80x25 text screen: cells, window, attribute, cursor and teletype output.
#include "platform/screen.h"

#include <bit>
#include <cstring>

Cell ScreenCells[ScreenRows][ScreenCols];
uint8_t TextAttr = 7;
uint32_t ScreenGeneration = 0;
uint32_t ScreenBeeps = 0;

static_assert(sizeof(Cell) == 2 && std::endian::native == std::endian::little, "cells written four at a time");

// Window edges and cursor in 0-based screen coordinates.
static int winLeft = 0, winTop = 0, winRight = ScreenCols - 1, winBottom = ScreenRows - 1;
static int curCol = 0, curRow = 0;
static uint16_t cursorShape = 0x0607; // the colour adapter's underline cursor

// Deferred scrolling (ScreenDeferScroll): a line feed on the window's last
// row only counts; the new last rows are written in a ring of rows aside,
// and ScreenSettle moves the window once for them all. While scrolls wait,
// only text on the last row and line feeds skip the settling.
static bool deferScroll = false;
static int scrollsWaiting = 0;
static Cell newRows[ScreenRows][ScreenCols];

static void Settle()
{
    if (scrollsWaiting == 0) return;
    const int height = winBottom - winTop + 1;
    const size_t width = static_cast<size_t>(winRight - winLeft + 1) * sizeof(Cell);
    const int k = scrollsWaiting;
    scrollsWaiting = 0;
    if (k < height)
        for (int row = winTop; row <= winBottom - k; row++)
            std::memcpy(&ScreenCells[row][winLeft], &ScreenCells[row + k][winLeft], width);
    for (int j = k > height ? k - height : 0; j < k; j++)
        std::memcpy(&ScreenCells[winBottom - (k - 1 - j)][winLeft], &newRows[j % ScreenRows][winLeft], width);
}

// The cells of the cursor's row.
static Cell* CursorRow()
{
    return scrollsWaiting ? newRows[(scrollsWaiting - 1) % ScreenRows] : ScreenCells[curRow];
}

// Blank cells in attr, four at a time.
static void FillCells(Cell* cell, int count, uint8_t attr)
{
    const uint64_t four = 0x0001000100010001ull * (' ' | (attr << 8));
    int i = 0;
    for (; i + 4 <= count; i += 4) std::memcpy(cell + i, &four, sizeof four);
    for (; i < count; i++) cell[i] = Cell{' ', attr};
}

static void FillRow(int row, int fromCol, int toCol, uint8_t attr)
{
    if (toCol >= fromCol) FillCells(&ScreenCells[row][fromCol], toCol - fromCol + 1, attr);
}

// Scroll the window up one row; the new bottom row is blank in TextAttr.
static void ScrollWindow()
{
    if (deferScroll) {
        scrollsWaiting++;
        FillCells(CursorRow() + winLeft, winRight - winLeft + 1, TextAttr);
        return;
    }
    int width = (winRight - winLeft + 1) * static_cast<int>(sizeof(Cell));
    for (int row = winTop; row < winBottom; row++)
        std::memmove(&ScreenCells[row][winLeft], &ScreenCells[row + 1][winLeft], width);
    FillRow(winBottom, winLeft, winRight, TextAttr);
}

static void LineFeed()
{
    if (curRow < winBottom)
        curRow++;
    else
        ScrollWindow();
}

void ScreenDeferScroll(bool on)
{
    if (!on) Settle();
    deferScroll = on;
}

void ScreenSettle()
{
    Settle();
}

void ScreenReset()
{
    scrollsWaiting = 0;
    deferScroll = false;
    for (int row = 0; row < ScreenRows; row++) FillRow(row, 0, ScreenCols - 1, 7);
    TextAttr = 7;
    winLeft = 0, winTop = 0, winRight = ScreenCols - 1, winBottom = ScreenRows - 1;
    curCol = 0, curRow = 0;
    cursorShape = 0x0607;
    ScreenGeneration++;
}

// Power-on state before any other code writes the screen.
static const bool screenReady = (ScreenReset(), true);

// Like the PC's CRT unit: an impossible window is ignored; a new one homes the cursor.
void ScreenWindow(int x1, int y1, int x2, int y2)
{
    Settle();
    if (x1 < 1 || y1 < 1 || x2 > ScreenCols || y2 > ScreenRows || x1 > x2 || y1 > y2) return;
    winLeft = x1 - 1, winTop = y1 - 1, winRight = x2 - 1, winBottom = y2 - 1;
    curCol = winLeft, curRow = winTop;
    ScreenGeneration++;
}

int WindowLeft()
{
    return winLeft + 1;
}
int WindowTop()
{
    return winTop + 1;
}
int WindowRight()
{
    return winRight + 1;
}
int WindowBottom()
{
    return winBottom + 1;
}

int WhereX()
{
    return curCol - winLeft + 1;
}
int WhereY()
{
    return curRow - winTop + 1;
}

void GotoXY(int x, int y)
{
    Settle();
    if (x < 1 || y < 1 || x > winRight - winLeft + 1 || y > winBottom - winTop + 1) return;
    curCol = winLeft + x - 1;
    curRow = winTop + y - 1;
    ScreenGeneration++;
}

void ClrScr()
{
    Settle();
    for (int row = winTop; row <= winBottom; row++) FillRow(row, winLeft, winRight, TextAttr);
    curCol = winLeft, curRow = winTop;
    ScreenGeneration++;
}

void ClrEol()
{
    Settle();
    FillRow(curRow, curCol, winRight, TextAttr);
    ScreenGeneration++;
}

void ScreenPutChar(uint8_t c)
{
    switch (c) {
    case '\r': curCol = winLeft; break;
    case '\n': LineFeed(); break;
    case 7: ScreenBeeps++; break;
    case 8:
        if (curCol > winLeft) curCol--;
        break;
    default:
        CursorRow()[curCol] = Cell{c, TextAttr};
        // The cursor wraps as soon as the right edge is written, as on the PC.
        if (curCol < winRight) {
            curCol++;
        } else {
            curCol = winLeft;
            LineFeed();
        }
        break;
    }
    ScreenGeneration++;
}

void ScreenPutGlyphs(const uint8_t* glyphs, size_t count)
{
    if (count == 0) return;
    const uint8_t attr = TextAttr;
    while (count > 0) {
        size_t room = static_cast<size_t>(winRight - curCol + 1);
        size_t n = count < room ? count : room;
        Cell* cell = CursorRow() + curCol;
        size_t i = 0;
        // Four cells at a time: the glyph bytes spread out, the attribute between.
        const uint64_t attrs = 0x0100010001000100ull * attr;
        for (; i + 4 <= n; i += 4) {
            uint32_t four;
            std::memcpy(&four, glyphs + i, 4);
            uint64_t w = four;
            w = (w | (w << 16)) & 0x0000FFFF0000FFFFull;
            w = (w | (w << 8)) & 0x00FF00FF00FF00FFull;
            w |= attrs;
            std::memcpy(cell + i, &w, 8);
        }
        for (; i < n; ++i) cell[i] = Cell{glyphs[i], attr};
        glyphs += n;
        count -= n;
        if (n < room) {
            curCol += static_cast<int>(n);
        } else { // the right edge was written: wrap
            curCol = winLeft;
            LineFeed();
        }
    }
    ScreenGeneration++;
}

void ScreenWrite(const std::string& text)
{
    for (unsigned char c : text) ScreenPutChar(c);
}

uint16_t ScreenCursorShape()
{
    return cursorShape;
}

void ScreenSetCursorShape(uint16_t shape)
{
    cursorShape = shape;
    ScreenGeneration++;
}

void ScreenPutText(int column, int row, const std::string& text, uint8_t attr)
{
    Settle();
    if (row < 1 || row > ScreenRows) return;
    for (size_t i = 0; i < text.size(); ++i) {
        int col = column + static_cast<int>(i);
        if (col < 1) continue;
        if (col > ScreenCols) break;
        ScreenCells[row - 1][col - 1] = Cell{static_cast<uint8_t>(text[i]), attr};
    }
    ScreenGeneration++;
}

static bool RectangleOnScreen(int x1, int y1, int x2, int y2)
{
    return x1 >= 1 && y1 >= 1 && x2 <= ScreenCols && y2 <= ScreenRows && x1 <= x2 && y1 <= y2;
}

void ScreenSave(int x1, int y1, int x2, int y2, Cell* buffer)
{
    Settle();
    if (!RectangleOnScreen(x1, y1, x2, y2)) return;
    for (int row = y1; row <= y2; ++row, buffer += x2 - x1 + 1)
        std::memcpy(buffer, &ScreenCells[row - 1][x1 - 1], (x2 - x1 + 1) * sizeof(Cell));
}

void ScreenRestore(int x1, int y1, int x2, int y2, const Cell* buffer)
{
    Settle();
    if (!RectangleOnScreen(x1, y1, x2, y2)) return;
    for (int row = y1; row <= y2; ++row, buffer += x2 - x1 + 1)
        std::memcpy(&ScreenCells[row - 1][x1 - 1], buffer, (x2 - x1 + 1) * sizeof(Cell));
    ScreenGeneration++;
}
