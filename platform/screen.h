// The PC's 80x25 colour text screen as an in-memory cell array, with the
// text-console operations the door uses on it (window, attribute, cursor,
// teletype output). The cells are the truth; render.h paints them.
#pragma once
#include <cstdint>
#include <string>

constexpr int ScreenCols = 80;
constexpr int ScreenRows = 25;

struct Cell {
    uint8_t ch;    // code page 437
    uint8_t attr;  // bits 0-3 foreground, 4-6 background, 7 blink
};

// Direct cell access, row-major, 0-based: ScreenCells[row][col].
extern Cell ScreenCells[ScreenRows][ScreenCols];

// Current text attribute used by every write.
extern uint8_t TextAttr;

// Text window in 1-based screen coordinates; cursor positions are relative to it.
void ScreenWindow(int x1, int y1, int x2, int y2);
int WindowLeft();
int WindowTop();
int WindowRight();
int WindowBottom();

int WhereX();                  // cursor column inside the window, 1-based
int WhereY();                  // cursor row inside the window, 1-based
void GotoXY(int x, int y);     // inside the window; outside it is ignored
void ClrScr();                 // clear the window in TextAttr, cursor to 1,1
void ClrEol();                 // clear from the cursor to the window's right edge

// Teletype output of one byte: CR, LF (scrolls at the window's bottom),
// BEL (beep), BS (left unless at column 1); any other byte is a glyph,
// wrapping after the window's right edge.
void ScreenPutChar(uint8_t c);
void ScreenWrite(const std::string& text);   // ScreenPutChar for each byte

// Cursor shape as BIOS start/end scan lines; bit 5 of the start line hides it.
uint16_t ScreenCursorShape();
void ScreenSetCursorShape(uint16_t shape);

// Bumped on every change of cells, cursor or shape, so a renderer can skip work.
extern uint32_t ScreenGeneration;

// Ringing the PC speaker: counted, and passed on to the sysop's terminal.
extern uint32_t ScreenBeeps;

// Back to the power-on state: blank cells in attribute 7, full window, cursor 1,1.
void ScreenReset();
