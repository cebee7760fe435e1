// Sysop chat (F10) and the command shell (Alt+D). Both save the local cells
// first and rebuild both screens from that copy when they end.
#include "door/chat.h"

#include "door/console.h"
#include "door/detect.h"
#include "door/serial.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/dosfiles.h"
#include "platform/runerror.h"
#include "platform/exec.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/render.h"
#include "platform/screen.h"

#include <cstdlib>

SavedCell ChatScreenCopy[SavedScreenCells];
SavedCell ShellScreenCopy[SavedScreenCells];
SavedCell ChatRowBuffer[ChatRowCells];

namespace {

constexpr int32_t StatusSpanSeconds = 60;
constexpr int SysopColour = 15;
constexpr int CallerColour = 11;

bool CallerByteReady()
{
    return DoorCallerKeyReady();
}

std::string Repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// ---- split-screen chat ----

struct ChatHalf {
    int col, row;    // this side's cursor
    int top, bottom; // rows of the half
    int colour;
};

void ChatNextLine(ChatHalf& half)
{
    half.row++;
    half.col = 1;
    if (half.row == half.bottom + 1) {
        ChatScroll(half.colour);
        half.row = half.top + 4;
    }
    DoorGotoXY(half.col, half.row);
}

void ChatHandleKey(ChatHalf& half, uint8_t key)
{
    // DEL is the backspace key of most terminals, and the local screen
    // already takes it as one; the cursor count must follow.
    if (key == KeyDelete) key = KeyBackspace;
    if (key == KeyEnter || (key == ' ' && half.col == 79)) {
        ChatNextLine(half);
        return;
    }
    if (key == KeyBackspace) {
        if (half.col != 1) {
            DoorWrite("\b \b");
            half.col--;
        }
        return;
    }
    if (half.col != 80) {
        DoorWrite(std::string(1, static_cast<char>(key)));
        half.col++;
        return;
    }
    // 79 characters stand on the line: the last word moves down with the key.
    ScreenSave(1, half.row, 80, half.row, ChatRowBuffer);
    std::string line;
    for (int i = 0; i < 79; ++i) line += static_cast<char>(ChatRowBuffer[i].ch);
    std::string tail = ChatWrapWord(line, static_cast<char>(key));
    ChatNextLine(half);
    DoorWrite(tail);
    half.col = static_cast<int>(tail.size()) + 1;
}

// One key of either side, with what DoorReadKey does before it hands out a
// key that is already waiting: the status line redrawn, the carrier tested.
// DoorReadKey itself is not used: after a sysop's function key it would wait
// on and hand out the next key of either side as if it were the sysop's.
uint8_t ChatReadKey(bool local)
{
    DrawStatusLine(false);
    DoorEndCheck(EndOnCarrier);
    return local ? SysopKey() : DoorReadCallerKey();
}

void SplitScreenChat()
{
    // Not a form feed: terminals of the VT kind take that as a line feed.
    DoorClrScr();
    DoorGotoXY(1, 11);
    DoorColor(14, 0);
    DoorWrite(std::string(80, '\xcd'));
    DoorGotoXY(33, 11);
    DoorWrite("[");
    DoorColor(10, 0);
    DoorWrite(" Chat Mode ");
    DoorColor(14, 0);
    DoorWrite("]");
    DoorGotoXY(1, 1);
    DoorColor(SysopColour, 0);

    ChatHalf sysop{1, 1, 1, 10, SysopColour};
    ChatHalf caller{1, 12, 12, 21, CallerColour};
    bool sysopActive = true;
    for (;;) {
        if (KbdKeyWaiting()) {
            uint8_t key = ChatReadKey(true);
            if (key == KeyFormFeed || key == 0) continue;
            if (!sysopActive) {
                sysopActive = true;
                DoorColor(SysopColour, 0);
                DoorGotoXY(sysop.col, sysop.row);
            }
            if (key == KeyEscape) return;
            ChatHandleKey(sysop, key);
        } else if (CallerByteReady()) {
            // The caller's ESC is an ordinary character: only the sysop ends the chat.
            uint8_t key = ChatReadKey(false);
            if (key == KeyFormFeed || key == 0) // 0: an extended key
                continue;
            if (sysopActive) {
                sysopActive = false;
                DoorColor(CallerColour, 0);
                DoorGotoXY(caller.col, caller.row);
            }
            ChatHandleKey(caller, key);
        } else if (DoorEndDue(EndOnCarrier) != DoorEnd::None) {
            // A caller who hangs up while nobody types must not hold the node.
            DoorEndFor(DoorEnd::Carrier);
        } else {
            PlatformIdle();
        }
    }
}

// ---- line chat, for a terminal without ANSI ----

void LineChatKey(uint8_t key)
{
    if (key == KeyEnter) {
        DoorWriteLn("");
        DoorWriteLn("");
    } else if (key == ' ' || key == KeyBackspace) {
        DoorWrite(std::string(1, static_cast<char>(key)));
    } else {
        ChatPutChar(static_cast<char>(key));
    }
}

void LineChat(int32_t mark)
{
    DoorColor(13, 0);
    DoorWriteLn("");
    DoorWriteLn("Chat mode entered..........");
    DoorWriteLn("");
    for (;;) {
        if (DoorCallerOnLine() && !ComCarrier()) Halt(0);
        if (DosSecondsSince(mark) > StatusSpanSeconds) {
            DrawStatusLine(false);
            mark = DosSecondsNow();
        }
        bool busy = false;
        if (KbdKeyWaiting()) {
            busy = true;
            DoorColor(SysopColour, 0);
            uint8_t key = SysopKey(); // function keys act and give 0
            if (key == KeyEscape) break;
            if (key != 0) LineChatKey(key);
        }
        if (CallerByteReady()) {
            busy = true;
            uint8_t key = DoorReadCallerKey();
            if (key != 0) { // 0: an extended key
                DoorColor(CallerColour, 0);
                LineChatKey(key);
            }
        }
        if (!busy) {
            IdleWakeAt(DosSecondsDueMs(mark, StatusSpanSeconds + 1));
            PlatformIdle();
        }
    }
    ChatActive = false;
    DoorColor(13, 0);
    DoorWriteLn("");
    DoorWriteLn("Chat mode ended..........");
    Delay(1000);
}

std::string CommandShell()
{
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "/bin/sh";
}

} // namespace

void RepaintScreen(const SavedCell* saved, int cursorX, int cursorY, int foreground, int background)
{
    DoorColor(foreground, background);
    DoorClrScr();
    // The terminal is in the colour just set, so the first cell needs a
    // sequence only when its attribute differs from that.
    uint8_t last = TextAttr;
    const bool ansi = DoorSession.AnsiGraphics;
    std::string text;
    for (int row = 1; row <= 23; ++row) {
        // Each row is placed by a cursor move, so a terminal of any width,
        // with or without auto-wrap, gets it where it belongs. Row 23 stops
        // at column 78 so the local window does not scroll.
        const SavedCell* cells = saved + (row - 1) * ScreenCols;
        int lastCol = row == 23 ? 78 : 80;
        if (ansi) {
            text += "\x1b[" + std::to_string(row) + ";1H";
        } else {
            // Without cursor moves a row ends with CR LF; its trailing blanks
            // are left to the clear, and a full row wraps by itself.
            while (lastCol > 0 && cells[lastCol - 1].ch == ' ') --lastCol;
        }
        for (int col = 1; col <= lastCol; ++col) {
            const SavedCell& cell = cells[col - 1];
            if (ansi && cell.attr != last) {
                last = cell.attr;
                text += AttrToAnsi(last);
            }
            text += static_cast<char>(cell.ch);
        }
        if (!ansi && row < 23 && lastCol < 80) text += "\r\n";
    }
    DoorWrite(text);
    DoorColor(foreground, background);
    DoorWrite(" \b");
    DoorGotoXY(cursorX, cursorY);
}

void ChatScroll(int halfColour)
{
    int top = halfColour == SysopColour ? 1 : 12;
    ScreenSave(1, top + 6, 80, top + 9, ChatRowBuffer);
    DoorGotoXY(1, top);
    for (int i = 0; i < 10; ++i) DoorWriteLn("\x1b[K");
    DoorGotoXY(1, top);
    DoorColor(halfColour, 0);
    // The half's last four lines, without their colours, fill its first four.
    std::string text;
    for (int i = 0; i < ChatRowCells; ++i) text += static_cast<char>(ChatRowBuffer[i].ch);
    DoorWrite(text);
}

std::string ChatWrapWord(std::string& line, char key)
{
    std::string tail;
    if (key == ' ') return tail;
    size_t blank = line.rfind(' ');
    if (blank == std::string::npos) {
        DoorWriteLn("");
        tail = std::string(1, key);
        return tail;
    }
    // Blank the line from its last blank to its end; the cursor stands at
    // the end of the line.
    DoorWrite(Repeated("\b \b", static_cast<int>(line.size() - blank)));
    tail = line.substr(blank + 1) + key;
    line.resize(blank);
    return tail;
}

void ChatPutChar(char key)
{
    std::string keyText(1, key);
    if (WhereX() != 80) {
        DoorWrite(keyText);
        return;
    }
    int row = WhereY() + WindowTop() - 1;
    ScreenSave(1, row, 79, row, ChatRowBuffer);
    int blankCol = 0;
    for (int col = 79; col >= 2 && blankCol == 0; --col)
        if (ChatRowBuffer[col - 1].ch == ' ') blankCol = col;
    if (blankCol == 0) {
        DoorWrite(keyText); // the line wraps by itself
        return;
    }
    int count = 79 - blankCol;
    std::string word;
    for (int col = blankCol + 1; col <= 79; ++col) word += static_cast<char>(ChatRowBuffer[col - 1].ch);
    DoorWrite(Repeated("\b \b", count));
    DoorWriteLn(" ");
    DoorWrite(word);
    DoorWrite(keyText);
}

void SysopChat()
{
    ChatActive = true;
    int32_t mark = DosSecondsNow();
    int cursorX = WhereX(), cursorY = WhereY();
    int foreground = DoorForeground(), background = DoorBackground();
    ScreenSave(1, 1, 80, 25, ChatScreenCopy);

    bool ansiGraphics = DoorSession.AnsiGraphics;
    // Output that reaches no port is local only, and the local screen takes ANSI.
    bool ansiTerminal = ansiGraphics || (DoorCallerOnLine() ? DetectAnsi() : true);
    if (ansiTerminal) {
        // A terminal that answered the query gets the split screen even when
        // the drop file said no ANSI; its cursor moves and colours need the
        // flag, which goes back once the screen is rebuilt.
        DoorSession.AnsiGraphics = true;
        SplitScreenChat();
        ChatActive = false;
        RepaintScreen(ChatScreenCopy, cursorX, cursorY, foreground, background);
        DoorSession.AnsiGraphics = ansiGraphics;
    } else {
        LineChat(mark);
        RepaintScreen(ChatScreenCopy, cursorX, cursorY, foreground, background);
    }
}

void DosShell()
{
    if (!RenderActive()) return;
    RunDosShell();
}

void RunDosShell()
{
    int cursorX = WhereX(), cursorY = WhereY();
    int foreground = DoorForeground(), background = DoorBackground();
    ScreenSave(1, 1, 80, 25, ShellScreenCopy);
    DoorColor(14, 0);
    DoorWriteLn("");
    DoorWriteLn("Your sysop has dropped to DOS.....");
    std::string directory = DosGetCurDir();

    TextAttr = 7;
    ClrScr();
    ScreenWrite("Type EXIT to return to the door.....\r\n");

    // The shell gets the sysop's terminal in its own modes; the caller's
    // bytes keep arriving in the receive ring meanwhile. A shell that cannot
    // be started is not reported: the door goes on at once.
    RenderSuspend();
    DosExecOnTerminal(CommandShell(), {});
    RenderResume();

    if (!DosChDir(directory)) RunError(3, directory); // path not found: the door's home is gone
    ScreenRestore(1, 1, 80, 25, ShellScreenCopy);
    GotoXY(cursorX, cursorY);
    RepaintScreen(ShellScreenCopy, cursorX, cursorY, foreground, background);
}
