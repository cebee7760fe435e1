// The 80x25 text screen: cells, window, attribute, cursor and teletype output.
#include "platform/screen.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif


Cell ScreenCells[ScreenRows][ScreenCols];
uint8_t TextAttr = 7;
uint32_t ScreenGeneration = 0;
uint32_t ScreenBeeps = 0;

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

// Blank cells in attr, at most a row: copied from a blank row kept for the
// last attribute asked for.
static void FillCells(Cell* cell, int count, uint8_t attr)
{
    static Cell blanks[ScreenCols];
    static int blanksAttr = -1;
    if (blanksAttr != attr) {
        for (Cell& blank : blanks) blank = Cell{' ', attr};
        blanksAttr = attr;
    }
    if (count == ScreenCols) // a whole row: a copy of known size
        std::memcpy(cell, blanks, sizeof blanks);
    else
        std::memcpy(cell, blanks, static_cast<size_t>(count) * sizeof(Cell));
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

size_t GlyphsToCellsPlain(Cell* cells, const uint8_t* text, size_t count, uint8_t attr)
{
    size_t i = 0;
    for (; i < count && text[i] >= 0x20 && text[i] != 0x7F; ++i) cells[i] = Cell{text[i], attr};
    return i;
}

size_t GlyphsToCells(Cell* cells, const uint8_t* text, size_t count, uint8_t attr)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen glyphs a step while none of them is a control byte or DEL.
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
    auto step = [&](size_t at) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i glyph = _mm_andnot_si128(_mm_cmpeq_epi8(g, del), _mm_cmpeq_epi8(_mm_max_epu8(g, space), g));
        if (_mm_movemask_epi8(glyph) != 0xFFFF) return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at), _mm_unpacklo_epi8(g, attrs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at + 8), _mm_unpackhi_epi8(g, attrs));
        return true;
    };
    for (; i + 16 <= count; i += 16)
        if (!step(i)) break;
    // A tail shorter than a step, after whole steps: the last sixteen
    // glyphs again, which writes the cells already written the same.
    if (i >= 16 && i < count && i + 16 > count && step(count - 16)) return count;
#endif
    return i + GlyphsToCellsPlain(cells + i, text + i, count - i, attr);
}

size_t ScreenPutGlyphRun(const uint8_t* text, size_t count)
{
    const uint8_t attr = TextAttr;
    size_t done = 0;
    while (done < count) {
        // The row's share: up to the window's right edge or the first control byte.
        Cell* row = CursorRow() + curCol;
        const size_t room = static_cast<size_t>(winRight - curCol + 1);
        const size_t n = count - done < room ? count - done : room;
        const size_t i = GlyphsToCells(row, text + done, n, attr);
        done += i;
        if (i < room) {
            curCol += static_cast<int>(i);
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
