#include "door/screenwriter.h"

#include "platform/screen.h"

namespace {

int savedRow = 1;
int savedCol = 1;

// A sequence's parameters taken apart from the front.
struct Params {
    const uint8_t* p;
    const uint8_t* end;

    bool NextIsDigit() const { return p < end && *p >= '0' && *p <= '9'; }
    // Leading digits as a 16-bit unsigned number; none gives 0.
    int Number()
    {
        uint16_t n = 0;
        while (NextIsDigit()) n = static_cast<uint16_t>(n * 10 + (*p++ - '0'));
        return n;
    }
    bool Semicolon()
    {
        if (p < end && *p == ';') {
            ++p;
            return true;
        }
        return false;
    }
};

// PC colour bits for ANSI colour order (black, red, green, brown, blue, magenta, cyan, grey).
constexpr uint8_t PcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t WithColour(uint8_t attr, int n)
{
    if (n == 0) return 7;
    if (n == 1) return attr | 0x08;
    if (n == 5) return attr | 0x80;
    if (n >= 30 && n <= 37) return static_cast<uint8_t>((attr & 0xF8) | PcColour[n - 30]);
    if (n >= 40 && n <= 47) return static_cast<uint8_t>((attr & 0x8F) | PcColour[n - 40] << 4);
    return attr;
}

size_t Text(const uint8_t* glyphs, size_t count)
{
    return ScreenPutGlyphRun(glyphs, count);
}

void Control(uint8_t c)
{
    switch (c) {
    case 0x00: break;
    case 0x08: // BS - ECMA-48 8.3.5, and DEL: a destructive backspace
    case 0x7F:
        if (WhereX() != 1) {
            ScreenPutChar(0x08);
            ScreenPutChar(' ');
            ScreenPutChar(0x08);
        }
        break;
    case 0x09: // HT - ECMA-48 8.3.60: spaces to the next multiple of 8
        ScreenPutChar(' ');
        while ((WhereX() - 1) % 8 != 0) ScreenPutChar(' ');
        break;
    case 0x0C: // FF - ECMA-48 8.3.51: clears the window
        ClrScr();
        break;
    default: ScreenPutChar(c); break;
    }
}

// Only CSI is known; any other escape shows as the glyphs it came as.
void Escape(const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) ScreenPutChar(bytes[i]);
}

// A final byte with no parameters has its own meanings; a semicolon there,
// like any unknown final, ends the sequence unshown.
void BareCsi(uint8_t final)
{
    switch (final) {
    case 's':
        savedRow = WhereY();
        savedCol = WhereX();
        break;                                       // SCOSC (not ECMA-48)
    case 'u': GotoXY(savedCol, savedRow); break;     // SCORC (not ECMA-48)
    case 'K': ClrEol(); break;                       // EL - ECMA-48 8.3.41
    case 'H':                                        // CUP - ECMA-48 8.3.21
    case 'F': GotoXY(1, 1); break;                   // F taken as CUP
    case 'A': GotoXY(WhereX(), WhereY() - 1); break; // CUU - ECMA-48 8.3.22
    case 'B': GotoXY(WhereX(), WhereY() + 1); break; // CUD - ECMA-48 8.3.19
    case 'C': GotoXY(WhereX() + 1, WhereY()); break; // CUF - ECMA-48 8.3.20
    case 'D': GotoXY(WhereX() - 1, WhereY()); break; // CUB - ECMA-48 8.3.18
    default: break;
    }
}

void Csi(const uint8_t* params, size_t length, uint8_t final)
{
    if (length == 0) {
        BareCsi(final);
        return;
    }
    Params p{params, params + length};
    switch (final) {
    case 'H': // CUP - ECMA-48 8.3.21: row;column, a lone row goes to column 1
    case 'F': {
        int row = p.Number();
        if (!p.Semicolon())
            GotoXY(1, row);
        else if (p.NextIsDigit())
            GotoXY(p.Number(), row);
        break;
    }
    case 'A': GotoXY(WhereX(), WhereY() - p.Number()); break; // CUU - ECMA-48 8.3.22
    case 'B': GotoXY(WhereX(), WhereY() + p.Number()); break; // CUD - ECMA-48 8.3.19
    case 'C': GotoXY(WhereX() + p.Number(), WhereY()); break; // CUF - ECMA-48 8.3.20
    case 'D': GotoXY(WhereX() - p.Number(), WhereY()); break; // CUB - ECMA-48 8.3.18
    case 'J':                                                 // ED - ECMA-48 8.3.39: only 2, the whole window
        if (p.Number() == 2) ClrScr();
        break;
    case 'm': { // SGR - ECMA-48 8.3.117
        uint8_t attr = TextAttr;
        do attr = WithColour(attr, p.Number());
        while (p.Semicolon());
        TextAttr = attr;
        break;
    }
    default: break;
    }
}

} // namespace

const AnsiWriter LocalScreenWriter = {Text, Control, Escape, Csi};

uint8_t WriterAttr()
{
    return TextAttr;
}

void WriterSetAttr(uint8_t attr)
{
    TextAttr = attr;
}

void WriterNewLine()
{
    ScreenNewLine();
}

void WriterReset()
{
    savedRow = 1;
    savedCol = 1;
}

void WriterClear(uint8_t attr)
{
    TextAttr = attr;
    ClrScr();
}

void WriterText(const std::string& text, uint8_t attr)
{
    TextAttr = attr;
    ScreenWrite(text);
}

void WriterGoto(int column, int row)
{
    GotoXY(column - WindowLeft() + 1, row - WindowTop() + 1);
}
