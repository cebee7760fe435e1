// The PC's 80x25 colour text screen as an in-memory cell array, with the
// text-console operations the door uses on it (window, attribute, cursor,
// teletype output). The cells are the truth; render.h paints them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int ScreenCols = 80;
constexpr int ScreenRows = 25;

struct Cell {
    uint8_t ch;   // code page 437
    uint8_t attr; // bits 0-3 foreground, 4-6 background, 7 blink
};

// The cells, row-major, 0-based: ScreenCells[row][col]. Read them freely;
// write them through the operations here, which bump ScreenGeneration.
extern Cell ScreenCells[ScreenRows][ScreenCols];

// Current text attribute used by every write.
extern uint8_t TextAttr;

// Text window in 1-based screen coordinates; cursor positions are relative to it.
void ScreenWindow(int x1, int y1, int x2, int y2);
int WindowLeft();
int WindowTop();
int WindowRight();
int WindowBottom();

int WhereX();              // cursor column inside the window, 1-based
int WhereY();              // cursor row inside the window, 1-based
void GotoXY(int x, int y); // inside the window; outside it is ignored
void ClrScr();             // clear the window in TextAttr, cursor to 1,1
void ClrEol();             // clear from the cursor to the window's right edge

// Teletype output of one byte: CR, LF (scrolls at the window's bottom),
// BEL (beep), BS (left unless at column 1); any other byte is a glyph,
// wrapping after the window's right edge.
void ScreenPutChar(uint8_t c);
void ScreenWrite(const std::string& text); // ScreenPutChar for each byte
void ScreenNewLine();                      // CR and LF in one call
// Glyphs from the cursor, as ScreenPutChar of each, up to the first control
// byte (below 0x20) or DEL among the count bytes at text: how many were
// written.
size_t ScreenPutGlyphRun(const uint8_t* text, size_t count);
// Glyphs into count cells in attr, up to the first control byte or DEL: how
// many. The plain loop is the reference; the other takes sixteen a step.
size_t GlyphsToCells(Cell* cells, const uint8_t* text, size_t count, uint8_t attr);
size_t GlyphsToCellsPlain(Cell* cells, const uint8_t* text, size_t count, uint8_t attr);

// Text into the cells of one row from a 1-based column, in attr, cut at the
// screen's edges; the cursor does not move and nothing wraps or scrolls.
void ScreenPutText(int column, int row, const std::string& text, uint8_t attr);

// Rectangles are 1-based and inclusive; the buffer holds its cells row after
// row with no gaps. A rectangle not inside the 80x25 screen copies nothing.
void ScreenSave(int x1, int y1, int x2, int y2, Cell* buffer);
void ScreenRestore(int x1, int y1, int x2, int y2, const Cell* buffer);

// Long output: while on, line feeds that scroll the window are gathered and
// the window moves once for them all at ScreenSettle (the renderer settles
// before it paints; turning it off settles too). Until then the rows that
// scroll are not yet in ScreenCells: settle before reading them. Every
// operation here other than text, line feeds, moves along the cursor's row
// and clearing to its end settles first.
void ScreenDeferScroll(bool on);
void ScreenSettle();

// Cursor shape as BIOS start/end scan lines; bit 5 of the start line hides it.
uint16_t ScreenCursorShape();
void ScreenSetCursorShape(uint16_t shape);

// Bumped on every change of cells, cursor or shape, so a renderer can skip work.
extern uint32_t ScreenGeneration;

// Ringing the PC speaker: counted, and passed on to the sysop's terminal.
extern uint32_t ScreenBeeps;

// Back to the power-on state: blank cells in attribute 7, full window, cursor 1,1.
void ScreenReset();
