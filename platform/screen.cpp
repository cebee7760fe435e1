#include "platform/screen.h"

Cell ScreenCells[ScreenRows][ScreenCols];
uint8_t TextAttr = 7;
uint32_t ScreenGeneration = 0;
uint32_t ScreenBeeps = 0;

void ScreenWindow(int, int, int, int) {}
int WindowLeft() { return 1; }
int WindowTop() { return 1; }
int WindowRight() { return ScreenCols; }
int WindowBottom() { return ScreenRows; }
int WhereX() { return 1; }
int WhereY() { return 1; }
void GotoXY(int, int) {}
void ClrScr() {}
void ClrEol() {}
void ScreenPutChar(uint8_t) {}
void ScreenWrite(const std::string& text) { for (unsigned char c : text) ScreenPutChar(c); }
uint16_t ScreenCursorShape() { return 0x0607; }
void ScreenSetCursorShape(uint16_t) {}
void ScreenReset() {}
