#include "door/ansi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/screen.h"
#include "platform/wordscan.h"

namespace {

constexpr uint8_t Esc = 0x1B;

// The states of the DEC/ECMA-48 escape sequence parser that the door uses.
enum class State {
    Ground,   // text and C0 controls
    Escape,   // after ESC
    CsiEntry, // after ESC [ (CSI), no parameter yet
    CsiParam, // parameter digits and semicolons, until the final byte
};
State state = State::Ground;

// The parameter bytes of the sequence in CsiParam; those beyond 253 are lost.
constexpr int ParamMax = 253;
uint8_t params[ParamMax];
int paramLen = 0;
// Read position while a finished sequence's parameters are taken apart.
int paramPos = 0;

int savedRow = 1;
int savedCol = 1;

void Append(uint8_t c)
{
    if (paramLen < ParamMax) params[paramLen++] = c;
}

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Leading digits of the parameters as a 16-bit unsigned number; none gives 0.
int ReadParam()
{
    uint16_t n = 0;
    while (paramPos < paramLen && IsDigit(params[paramPos])) {
        n = static_cast<uint16_t>(n * 10 + (params[paramPos] - '0'));
        ++paramPos;
    }
    return n;
}

bool TakeSemicolon()
{
    if (paramPos < paramLen && params[paramPos] == ';') {
        ++paramPos;
        return true;
    }
    return false;
}

bool NextIsDigit()
{
    return paramPos < paramLen && IsDigit(params[paramPos]);
}

void ApplyColour(int n)
{
    // PC colour bits for ANSI colour order (black, red, green, brown, blue, magenta, cyan, grey).
    static const uint8_t pcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (n == 0)
        TextAttr = 7;
    else if (n == 1)
        TextAttr |= 0x08;
    else if (n == 5)
        TextAttr |= 0x80;
    else if (n >= 30 && n <= 37)
        TextAttr = static_cast<uint8_t>((TextAttr & 0xF8) | pcColour[n - 30]);
    else if (n >= 40 && n <= 47)
        TextAttr = static_cast<uint8_t>((TextAttr & 0x8F) | (pcColour[n - 40] << 4));
}

void PutGlyph(uint8_t c)
{
    ScreenPutChar(c);
}

void GroundChar(uint8_t c)
{
    switch (c) {
    case Esc: // ESC - ECMA-48 8.3.48
        state = State::Escape;
        break;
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

// Only CSI is known; any other ESC is shown as the glyphs it came as.
void EscapeChar(uint8_t c)
{
    if (c == '[') { // CSI - ECMA-48 8.3.16
        paramLen = 0;
        state = State::CsiEntry;
    } else if (c == Esc) {
        PutGlyph(Esc);
    } else {
        PutGlyph(Esc);
        PutGlyph(c);
        state = State::Ground;
    }
}

// A final byte with no parameters has its own meanings; a semicolon here,
// like any unknown final, ends the sequence unshown.
void CsiEntryChar(uint8_t c)
{
    if (IsDigit(c)) {
        Append(c);
        state = State::CsiParam;
        return;
    }
    state = State::Ground;
    switch (c) {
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

// The final byte of a sequence with parameters.
void CsiDispatch(uint8_t c)
{
    paramPos = 0;
    switch (c) {
    case 'H': // CUP - ECMA-48 8.3.21: row;column, a lone row goes to column 1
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
    case 'A': {
        int n = ReadParam();
        GotoXY(WhereX(), WhereY() - n);
        break;
    } // CUU - ECMA-48 8.3.22
    case 'B': {
        int n = ReadParam();
        GotoXY(WhereX(), WhereY() + n);
        break;
    } // CUD - ECMA-48 8.3.19
    case 'C': {
        int n = ReadParam();
        GotoXY(WhereX() + n, WhereY());
        break;
    } // CUF - ECMA-48 8.3.20
    case 'D': {
        int n = ReadParam();
        GotoXY(WhereX() - n, WhereY());
        break;
    }         // CUB - ECMA-48 8.3.18
    case 'J': // ED - ECMA-48 8.3.39: only 2, the whole window
        if (ReadParam() == 2) ClrScr();
        break;
    case 'm': // SGR - ECMA-48 8.3.117
        do ApplyColour(ReadParam());
        while (TakeSemicolon());
        break;
    default: break;
    }
    state = State::Ground;
}

} // namespace

void LocalAnsiChar(char ch)
{
    uint8_t c = static_cast<uint8_t>(ch);
    switch (state) {
    case State::Ground: GroundChar(c); break;
    case State::Escape: EscapeChar(c); break;
    case State::CsiEntry: CsiEntryChar(c); break;
    case State::CsiParam:
        if (IsDigit(c) || c == ';')
            Append(c);
        else
            CsiDispatch(c);
        break;
    }
}

namespace {

// Bytes that the ground state shows as a glyph and nothing else.
struct GlyphTable {
    bool plain[256];
    constexpr GlyphTable() : plain()
    {
        for (int c = 0; c < 256; ++c) plain[c] = true;
        for (int c : {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B, 0x7F}) plain[c] = false;
    }
};
constexpr GlyphTable glyphs;

} // namespace

// The length of the run of glyphs at p: eight bytes at a time while none is
// a control byte (below 0x20) or DEL, the only bytes that may not be glyphs.
static size_t GlyphRun(const uint8_t* p, const uint8_t* end)
{
    const uint8_t* q = p;
    while (end - q >= 8) {
        uint64_t w = WordAt(q);
        if (WordHasByteBelow(w, 0x20) || WordHasByte(w, 0x7F)) break;
        q += 8;
    }
    while (q < end && glyphs.plain[*q]) ++q;
    return static_cast<size_t>(q - p);
}

// A whole colour sequence at p (ESC [ digit, parameters, m) within the
// write: the length of its parameters, or 0.
static size_t WholeColourSequence(const uint8_t* p, const uint8_t* end)
{
    if (end - p < 4 || p[0] != Esc || p[1] != '[' || !IsDigit(p[2])) return 0;
    const uint8_t* q = p + 3;
    const uint8_t* limit = end - p - 2 > ParamMax ? p + 2 + ParamMax : end;
    while (q < limit && (IsDigit(*q) || *q == ';')) ++q;
    return q < end && *q == 'm' ? static_cast<size_t>(q - (p + 2)) : 0;
}

void LocalAnsiWrite(const char* text, size_t length)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + length;
    while (p < end) {
        if (state == State::Ground) {
            // A run of glyphs goes to the cells at once.
            if (size_t run = GlyphRun(p, end)) {
                ScreenPutGlyphs(p, run);
                p += run;
                continue;
            }
            // So does a whole colour sequence, its parameters kept at once.
            if (size_t n = WholeColourSequence(p, end)) {
                std::memcpy(params, p + 2, n);
                paramLen = static_cast<int>(n);
                CsiDispatch('m');
                p += n + 3;
                continue;
            }
        }
        if (state == State::CsiParam) {
            // Parameter bytes are only kept.
            while (p < end && (IsDigit(*p) || *p == ';')) Append(*p++);
            if (p == end) break;
        }
        LocalAnsiChar(static_cast<char>(*p++));
    }
}

void LocalAnsiWrite(const std::string& text)
{
    LocalAnsiWrite(text.data(), text.size());
}

void LocalAnsiColour(uint8_t attr, const std::string& sequence)
{
    // From the ground state the sequence sets exactly this attribute.
    if (state == State::Ground)
        TextAttr = attr;
    else
        LocalAnsiWrite(sequence);
}

void LocalAnsiGround()
{
    state = State::Ground;
    paramLen = 0;
}

void LocalAnsiReset()
{
    state = State::Ground;
    paramLen = 0;
    savedRow = 1;
    savedCol = 1;
}
