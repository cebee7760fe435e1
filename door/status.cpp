#include "door/status.h"

std::string StatusTitle;
bool StatusHelpView = false;

void DrawStatusLine(bool) {}
int16_t MinutesOn() { return 0; }
int16_t MinutesLeft() { return 60; }
void HideCursor() {}
void ShowCursor() {}
