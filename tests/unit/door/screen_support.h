// The local screen as the tests read it: cells, text by column and row,
// and a fresh window to start from.
#pragma once
#include <string>

#include "door/ansi.h"
#include "platform/screen.h"

// Text of length cells from (column, row), 1-based, of a screen image.
inline std::string CellText(const Cell (&cells)[ScreenRows][ScreenCols], int column, int row, int length)
{
    std::string s;
    for (int i = 0; i < length; i++) s += static_cast<char>(cells[row - 1][column - 1 + i].ch);
    return s;
}

// The same on the local screen.
inline std::string ScreenText(int column, int row, int length)
{
    return CellText(ScreenCells, column, row, length);
}

// A row, whole or count cells from fromCol, of a screen image or the local screen.
inline std::string RowText(const Cell (&cells)[ScreenRows][ScreenCols], int row, int fromCol = 1,
                           int count = ScreenCols)
{
    return CellText(cells, fromCol, row, count);
}

inline std::string RowText(int row, int fromCol = 1, int count = ScreenCols)
{
    return CellText(ScreenCells, fromCol, row, count);
}

inline const Cell& At(int column, int row)
{
    return ScreenCells[row - 1][column - 1];
}

// Characters of a row from column a to column b, inclusive.
inline std::string Chars(int row, int a, int b)
{
    return ScreenText(a, row, b - a + 1);
}

// The screen as at power-on with the door's window of rows 1-23, in the
// default colour, and the local ANSI interpreter at rest.
inline void FreshWindow()
{
    ScreenReset();
    ScreenWindow(1, 1, 80, 23);
    TextAttr = 7;
    LocalAnsiReset();
}
