#include "door/ansi.h"

#include <cstdint>

#include "platform/screen.h"

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr int PendingMax = 255;

// The unfinished sequence: ESC, "[", then parameter digits and semicolons.
// Its length is the interpreter's state; characters beyond 255 are lost.
uint8_t pending[PendingMax];
int pendingLen = 0;
// Read position while a finished sequence's parameters are taken apart.
int paramPos = 0;

int savedRow = 1;
int savedCol = 1;

void Append(uint8_t c)
{
    if (pendingLen < PendingMax)
        pending[pendingLen++] = c;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Leading digits of the parameters as a 16-bit unsigned number; none gives 0.
int ReadParam()
{
    uint16_t n = 0;
    while (paramPos < pendingLen && IsDigit(pending[paramPos])) {
        n = static_cast<uint16_t>(n * 10 + (pending[paramPos] - '0'));
        ++paramPos;
    }
    return n;
}

bool TakeSemicolon()
{
    if (paramPos < pendingLen && pending[paramPos] == ';') {
        ++paramPos;
        return true;
    }
    return false;
}

bool NextIsDigit() { return paramPos < pendingLen && IsDigit(pending[paramPos]); }

void ApplyColour(int n)
{
    // PC colour bits for ANSI colour order (black, red, green, brown, blue, magenta, cyan, grey).
    static const uint8_t pcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (n == 0) TextAttr = 7;
    else if (n == 1) TextAttr |= 0x08;
    else if (n == 5) TextAttr |= 0x80;
    else if (n >= 30 && n <= 37) TextAttr = static_cast<uint8_t>((TextAttr & 0xF8) | pcColour[n - 30]);
    else if (n >= 40 && n <= 47) TextAttr = static_cast<uint8_t>((TextAttr & 0x8F) | (pcColour[n - 40] << 4));
}

void PutGlyph(uint8_t c) { ScreenPutChar(c); }

void IdleChar(uint8_t c)
{
    switch (c) {
    case Esc:
        pending[0] = Esc;
        pendingLen = 1;
        break;
    case 0x00:
        break;
    case 0x08:
    case 0x7F:
        if (WhereX() != 1) {
            ScreenPutChar(0x08);
            ScreenPutChar(' ');
            ScreenPutChar(0x08);
        }
        break;
    case 0x09:
        ScreenPutChar(' ');
        while ((WhereX() - 1) % 8 != 0)
            ScreenPutChar(' ');
        break;
    case 0x0C:
        ClrScr();
        break;
    default:
        ScreenPutChar(c);
        break;
    }
}

void EscChar(uint8_t c)
{
    if (c == '[') {
        pending[1] = '[';
        pendingLen = 2;
    } else if (c == Esc) {
        PutGlyph(Esc);
    } else {
        PutGlyph(Esc);
        PutGlyph(c);
        pendingLen = 0;
    }
}

void ShortSequence(uint8_t c)
{
    if (IsDigit(c)) {
        Append(c);
        return;
    }
    pendingLen = 0;
    switch (c) {
    case 's': savedRow = WhereY(); savedCol = WhereX(); break;
    case 'u': GotoXY(savedCol, savedRow); break;
    case 'K': ClrEol(); break;
    case 'H':
    case 'F': GotoXY(1, 1); break;
    case 'A': GotoXY(WhereX(), WhereY() - 1); break;
    case 'B': GotoXY(WhereX(), WhereY() + 1); break;
    case 'C': GotoXY(WhereX() + 1, WhereY()); break;
    case 'D': GotoXY(WhereX() - 1, WhereY()); break;
    default: break;   // unknown: dropped, not shown
    }
}

void FinalChar(uint8_t c)
{
    // The parameters start after ESC "["; the final character follows them.
    paramPos = 2;
    switch (c) {
    case 'H':
    case 'F': {
        int row = ReadParam();
        if (TakeSemicolon()) {
            if (NextIsDigit()) {
                int col = ReadParam();
                GotoXY(col, row);
            }
        } else {
            GotoXY(1, row);
        }
        break;
    }
    case 'A': { int n = ReadParam(); GotoXY(WhereX(), WhereY() - n); break; }
    case 'B': { int n = ReadParam(); GotoXY(WhereX(), WhereY() + n); break; }
    case 'C': { int n = ReadParam(); GotoXY(WhereX() + n, WhereY()); break; }
    case 'D': { int n = ReadParam(); GotoXY(WhereX() - n, WhereY()); break; }
    case 'J':
        if (ReadParam() == 2)
            ClrScr();
        break;
    case 'm':
        do
            ApplyColour(ReadParam());
        while (TakeSemicolon());
        break;
    default:
        break;
    }
    pendingLen = 0;
}

}  // namespace

void LocalAnsiChar(char ch)
{
    uint8_t c = static_cast<uint8_t>(ch);
    if (pendingLen == 0)
        IdleChar(c);
    else if (pendingLen == 1)
        EscChar(c);
    else if (pendingLen == 2)
        ShortSequence(c);
    else if (IsDigit(c) || c == ';')
        Append(c);
    else
        FinalChar(c);
}

void LocalAnsiWrite(const std::string& text)
{
    for (char c : text)
        LocalAnsiChar(c);
}

void LocalAnsiReset()
{
    pendingLen = 0;
    savedRow = 1;
    savedCol = 1;
}
