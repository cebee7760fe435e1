#include "door/status.h"

#include "door/session.h"
#include "platform/clock.h"
#include "platform/screen.h"

std::string StatusTitle;
bool StatusHelpView = false;

namespace {

constexpr uint8_t StatusAttr = 0x70;
constexpr int StatusTop = 24;

int32_t keptCursorShape = -1;

// Status texts go straight into the cells of rows 24-25, cut at the screen's
// edges, so a long name or number never wraps or scrolls the status rows.
void PutStatusText(int column, int row, const std::string& text)
{
    ScreenPutText(column, StatusTop + row - 1, text, StatusAttr);
}

std::string Width3(int value)
{
    std::string digits = std::to_string(value);
    while (digits.size() < 3) digits.insert(digits.begin(), ' ');
    return digits;
}

void KeepCursorShape()
{
    if (keptCursorShape == -1) keptCursorShape = ScreenCursorShape();
}

void DrawNormalView()
{
    const DoorSessionRecord& s = DoorSession;
    PutStatusText(2, 1, s.UserName + " ");
    PutStatusText(40 - static_cast<int>(StatusTitle.size() / 2), 1, StatusTitle);
    PutStatusText(66, 1, "Time On  : " + Width3(MinutesOn()));
    PutStatusText(2, 2, "Security Level: " + std::to_string(s.SecurityLevel));
    PutStatusText(33, 2, "[HOME] For Help");
    std::string line = s.BaudRate == 0 ? std::string("(LOCAL)") : "(" + std::to_string(s.BaudRate) + ")";
    PutStatusText(55 - static_cast<int>(line.size() / 2), 2, line);
    PutStatusText(66, 2, "Time Left :" + Width3(MinutesLeft()));
}

void DrawHelpView()
{
    PutStatusText(2, 1, "[F6] Take 5 Minutes");
    PutStatusText(30, 1, "[ALT]+[D] Drop To DOS");
    PutStatusText(65, 1, "[F9] Quit Door");
    PutStatusText(2, 2, "[F7] Give 5 Minutes");
    PutStatusText(30, 2, "[F10] Chat Mode");
}

} // namespace

void DrawStatusLine(bool clearFirst)
{
    HideCursor();
    int column = WhereX();
    int row = WhereY();
    uint8_t attr = TextAttr;

    ScreenWindow(1, StatusTop, ScreenCols, ScreenRows);
    TextAttr = StatusAttr;
    if (clearFirst) ClrScr();
    if (StatusHelpView)
        DrawHelpView();
    else
        DrawNormalView();

    ScreenWindow(1, 1, ScreenCols, StatusTop - 1);
    GotoXY(column, row);
    TextAttr = attr;
    ShowCursor();
}

int16_t MinutesOn()
{
    const LogonClock& l = DoorSession.LogonTime;
    int32_t start = l.hour * 3600 + l.minute * 60 + l.second;
    return static_cast<int16_t>(DosSecondsSince(start) / 60);
}

int64_t TimeRunsOutMs()
{
    const LogonClock& l = DoorSession.LogonTime;
    int32_t start = l.hour * 3600 + l.minute * 60 + l.second;
    // MinutesOn reaches TimeLimit after TimeLimit whole minutes.
    int32_t seconds = DoorSession.TimeLimit * 60;
    if (seconds >= 86400) return -1;
    return DosSecondsDueMs(start, seconds < 0 ? 0 : seconds);
}

int16_t MinutesLeft()
{
    return static_cast<int16_t>(DoorSession.TimeLimit - MinutesOn());
}

void HideCursor()
{
    KeepCursorShape();
    ScreenSetCursorShape(0x2000);
}

void ShowCursor()
{
    KeepCursorShape();
    ScreenSetCursorShape(static_cast<uint16_t>(keptCursorShape));
}
