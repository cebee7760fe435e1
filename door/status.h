// The status line in rows 24-25 and the caller's time.
#pragma once
#include <cstdint>
#include <string>

extern std::string StatusTitle;
extern bool StatusHelpView;

void DrawStatusLine(bool clearFirst);
int16_t MinutesOn();
int16_t MinutesLeft();
// The MonotonicMs moment MinutesLeft first drops below 1 (now when it has;
// -1 when that is not within the day).
int64_t TimeRunsOutMs();
void HideCursor();
void ShowCursor();
