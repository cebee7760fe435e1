// Sysop chat and the command shell, started from the sysop's keys.
#pragma once
#include <cstdint>
#include <string>

struct SavedCell { uint8_t ch, attr; };
void ScreenSave(int x1, int y1, int x2, int y2, SavedCell* buffer);
void ScreenRestore(int x1, int y1, int x2, int y2, const SavedCell* buffer);
void SysopChat();
void DosShell();
void RepaintScreen(const SavedCell* saved, int cursorX, int cursorY, int foreground, int background);
void ChatScroll(int halfColour);
std::string ChatWrapWord(std::string& line, char key);
void ChatPutChar(char key);
