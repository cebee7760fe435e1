#include "door/chat.h"

void ScreenSave(int, int, int, int, SavedCell*) {}
void ScreenRestore(int, int, int, int, const SavedCell*) {}
void SysopChat() {}
void DosShell() {}
void RepaintScreen(const SavedCell*, int, int, int, int) {}
void ChatScroll(int) {}
std::string ChatWrapWord(std::string&, char) { return {}; }
void ChatPutChar(char) {}
