// Sysop chat and the command shell, started from the sysop's keys, and the
// direct copies between the text screen's cells and memory they rest on.
#pragma once
#include <cstdint>
#include <string>

#include "platform/screen.h"

// One saved cell: character then attribute, two bytes, as in video memory.
using SavedCell = Cell;
static_assert(sizeof(SavedCell) == 2, "a saved cell is two bytes");

// Whole-screen copies (2000 cells, 4000 bytes) and the chat's row buffer.
constexpr int SavedScreenCells = 80 * 25;
constexpr int ChatRowCells = 4 * 80;

void SysopChat();
// Does nothing without a sysop terminal (no local keys, nobody to type).
void DosShell();
// The shell's steps without that check (tests run it without a terminal).
void RunDosShell();

// Rebuild both screens, rows 1-23, from a whole-screen copy; cursor and
// colours as given afterwards.
void RepaintScreen(const SavedCell* saved, int cursorX, int cursorY, int foreground, int background);
void ChatScroll(int halfColour);
std::string ChatWrapWord(std::string& line, char key);
void ChatPutChar(char key);

// The copies, exposed for tests.
extern SavedCell ChatScreenCopy[SavedScreenCells];
extern SavedCell ShellScreenCopy[SavedScreenCells];
extern SavedCell ChatRowBuffer[ChatRowCells];
