// The 80x25 text screen: cells, window, attribute, cursor and teletype output.
#include "platform/screen.h"

#include <bit>
#include <cstring>

#include "platform/wordscan.h"

Cell ScreenCells[ScreenRows][ScreenCols];
uint8_t TextAttr = 7;
uint32_t ScreenGeneration = 0;
uint32_t ScreenBeeps = 0;

static_assert(sizeof(Cell) == 2 && std::endian::native == std::endian::little, "cells written sixteen at a time");

// Window edges and cursor in 0-based screen coordinates.
static int winLeft = 0, winTop = 0, winRight = ScreenCols - 1, winBottom = ScreenRows - 1;
static int curCol = 0, curRow = 0;
static uint16_t cursorShape = 0x0607; // the colour adapter's underline cursor

// Deferred scrolling (ScreenDeferScroll): a line feed on the window's last
// row only counts; the new last rows are written in a ring of rows aside,
// and ScreenSettle moves the window once for them all. While scrolls wait,
// text, line feeds, moves along the cursor's row and clearing to its end
// skip the settling.
static bool deferScroll = false;
static int scrollsWaiting = 0;
static Cell newRows[ScreenRows][ScreenCols];

// The cells of the cursor's row, worked out again whenever the row or the
// count of waiting scrolls changes.
static Cell* cursorCells = ScreenCells[0];

static void RowMoved()
{
    cursorCells = scrollsWaiting ? newRows[static_cast<unsigned>(scrollsWaiting - 1) % ScreenRows] : ScreenCells[curRow];
}

static Cell* CursorRow()
{
    return cursorCells;
}

static void Settle()
{
    if (scrollsWaiting == 0) return;
    const int height = winBottom - winTop + 1;
    const size_t width = static_cast<size_t>(winRight - winLeft + 1) * sizeof(Cell);
    const int k = scrollsWaiting;
    scrollsWaiting = 0;
    RowMoved();
    if (k < height)
        for (int row = winTop; row <= winBottom - k; row++)
            std::memcpy(&ScreenCells[row][winLeft], &ScreenCells[row + k][winLeft], width);
    for (int j = k > height ? k - height : 0; j < k; j++)
        std::memcpy(&ScreenCells[winBottom - (k - 1 - j)][winLeft], &newRows[j % ScreenRows][winLeft], width);
}

// Sixteen cells in one step: each glyph byte beside the attribute, eight
// cells to a vector.
static inline void InterleaveCells(ByteVector glyphs, ByteVector attrs, ByteVector& low, ByteVector& high)
{
#if __has_builtin(__builtin_shufflevector)
    low = __builtin_shufflevector(glyphs, attrs, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    high = __builtin_shufflevector(glyphs, attrs, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
#else
    for (int i = 0; i < 8; ++i) {
        low[2 * i] = glyphs[i], low[2 * i + 1] = attrs[i];
        high[2 * i] = glyphs[8 + i], high[2 * i + 1] = attrs[i];
    }
#endif
}

// 32 bytes set, then 32 clear: from 32 - 2n on, the mask of the first n cells.
static const uint8_t firstCells[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// The first count (at most 16) of the cells of sixteen glyphs in the
// attribute in every byte of attrs. With
// sixteen cells of the row's buffer at cell (space), those past count are
// read and written back as they were, with no branch on count.
static inline void StoreCells(Cell* cell, ByteVector glyphs, ByteVector attrs, size_t count, size_t space = 0)
{
    ByteVector low, high;
    InterleaveCells(glyphs, attrs, low, high);
    if (count == 16 || space >= 16) {
        if (count < 16) {
            const uint8_t* mask = firstCells + 32 - 2 * count;
            const ByteVector newLow = VectorAt(mask), newHigh = VectorAt(mask + 16);
            low = (low & newLow) | (VectorAt(cell) & ~newLow);
            high = (high & newHigh) | (VectorAt(cell + 8) & ~newHigh);
        }
        std::memcpy(cell, &low, sizeof low);
        std::memcpy(cell + 8, &high, sizeof high);
        return;
    }
    for (size_t i = 0; i < count; ++i) cell[i] = Cell{glyphs[i], attrs[0]};
}

// Blank cells in attr: every cell the same, so one vector of eight cells
// is stored along the row.
static void FillCells(Cell* cell, int count, uint8_t attr)
{
    typedef uint16_t EightCells __attribute__((vector_size(16)));
    const EightCells blanks = EightCells{} + static_cast<uint16_t>(' ' | attr << 8);
    if (count == ScreenCols) { // a whole row: ten stores
#pragma GCC unroll 10
        for (int i = 0; i < ScreenCols; i += 8) std::memcpy(cell + i, &blanks, sizeof blanks);
        return;
    }
    int i = 0;
    for (; i + 8 <= count; i += 8) std::memcpy(cell + i, &blanks, sizeof blanks);
    for (; i < count; ++i) cell[i] = Cell{' ', attr};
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
        RowMoved();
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
    if (curRow < winBottom) {
        curRow++;
        RowMoved();
    } else {
        ScrollWindow();
    }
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
    RowMoved();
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
    RowMoved();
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
    // Along the cursor's row the waiting scrolls may go on waiting.
    if (winTop + y - 1 != curRow) Settle();
    if (x < 1 || y < 1 || x > winRight - winLeft + 1 || y > winBottom - winTop + 1) return;
    curCol = winLeft + x - 1;
    curRow = winTop + y - 1;
    RowMoved();
    ScreenGeneration++;
}

void ClrScr()
{
    Settle();
    for (int row = winTop; row <= winBottom; row++) FillRow(row, winLeft, winRight, TextAttr);
    curCol = winLeft, curRow = winTop;
    RowMoved();
    ScreenGeneration++;
}

void ClrEol()
{
    FillCells(CursorRow() + curCol, winRight - curCol + 1, TextAttr);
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

void ScreenNewLine()
{
    curCol = winLeft;
    LineFeed();
    ScreenGeneration++;
}

// Glyphs into the cursor's row, at most room: up to the first control byte
// or DEL among the count bytes at text. How many were written. The row's
// buffer has space cells from cell.
static size_t GlyphsIntoRow(Cell* cell, const uint8_t* text, size_t count, size_t room, size_t space, ByteVector attrs)
{
    const size_t n = count < room ? count : room;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const ByteVector glyphs = VectorAt(text + i);
        const size_t stop = VectorFirstBelowOr(glyphs, 0x20, 0x7F);
        if (stop < 16) {
            StoreCells(cell + i, glyphs, attrs, stop, space - i);
            return i + stop;
        }
        StoreCells(cell + i, glyphs, attrs, 16);
    }
    if (i == n) return n;
    // Fewer than sixteen cells of the share left: a step that reads on in
    // the text, or the share's last sixteen bytes again, or byte by byte.
    size_t from = i;
    if (count - i < 16) {
        if (n < 16) {
            for (; i < n && text[i] >= 0x20 && text[i] != 0x7F; ++i) cell[i] = Cell{text[i], attrs[0]};
            return i;
        }
        from = n - 16;
    }
    const ByteVector glyphs = VectorAt(text + from);
    size_t upTo = from + VectorFirstBelowOr(glyphs, 0x20, 0x7F);
    if (upTo > n) upTo = n;
    StoreCells(cell + from, glyphs, attrs, upTo - from, space - from);
    return upTo;
}

size_t ScreenPutGlyphRun(const uint8_t* text, size_t count)
{
    const ByteVector attrs = ByteVector{} + TextAttr;
    size_t done = 0;
    while (done < count) {
        const size_t room = static_cast<size_t>(winRight - curCol + 1);
        const size_t n = GlyphsIntoRow(CursorRow() + curCol, text + done, count - done, room,
                                       static_cast<size_t>(ScreenCols - curCol), attrs);
        done += n;
        if (n < room) {
            curCol += static_cast<int>(n);
            break;
        }
        // The right edge was written: wrap.
        curCol = winLeft;
        LineFeed();
    }
    if (done) ScreenGeneration++;
    return done;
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
