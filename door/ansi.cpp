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

// What each colour parameter does to the attribute: the bits kept, then the
// bits set. The last entry, for every parameter from 48 on, changes nothing.
struct ColourStep {
    uint8_t keep, set;
};
constexpr int ColourSteps = 48;
struct ColourTable {
    ColourStep step[ColourSteps + 1];
    constexpr ColourTable() : step()
    {
        // PC colour bits for ANSI colour order (black, red, green, brown, blue, magenta, cyan, grey).
        const uint8_t pcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (ColourStep& s : step) s = {0xFF, 0};
        step[0] = {0, 7};
        step[1] = {0xFF, 0x08};
        step[5] = {0xFF, 0x80};
        for (int i = 0; i < 8; ++i) {
            step[30 + i] = {0xF8, pcColour[i]};
            step[40 + i] = {0x8F, static_cast<uint8_t>(pcColour[i] << 4)};
        }
    }
};
constexpr ColourTable colours;

uint8_t WithColour(uint8_t attr, unsigned n)
{
    const ColourStep& s = colours.step[n < ColourSteps ? n : ColourSteps];
    return static_cast<uint8_t>((attr & s.keep) | s.set);
}

void ApplyColour(int n)
{
    TextAttr = WithColour(TextAttr, static_cast<unsigned>(n));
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

bool IsParamByte(uint8_t c)
{
    return IsDigit(c) || c == ';';
}

// Colour sequences acted on whole, by their bytes from the one after the
// CSI to the final m, with the attribute before and after: a screen file
// sets the same few colours line after line, and a sequence seen again
// with the same attribute before it gives the same one after it.
struct KnownColour {
    ByteVector bytes; // those past the final m are zero
    unsigned length;  // 0 for none
    uint8_t from, to;
};
KnownColour knownColours[16];

// How many of the bytes in v are a colour sequence's parameters and its
// final m, or 0 when they are not that or do not end within v.
inline unsigned ColourLength(ByteVector v)
{
    const ByteVector params = ((v - '0') < 10) | (v == ';');
    const unsigned k = VectorFirstMarked(~params);
    return k < sizeof v && v[k] == 'm' ? k + 1 : 0;
}

// The entry of knownColours for a sequence's bytes.
inline KnownColour& ColourEntry(ByteVector bytes)
{
    uint64_t half[2];
    std::memcpy(half, &bytes, sizeof half);
    return knownColours[((half[0] ^ half[1] * 3) * 0x9E3779B97F4A7C15ull) >> 60];
}

// A whole sequence at the ESC at p, its final byte within the write and its
// parameters no more than are kept, acted on at once: the bytes it took, or 0.
size_t WholeSequence(const uint8_t* p, const uint8_t* end)
{
    if (end - p < 3 || p[1] != '[') return 0;
    if (!IsDigit(p[2])) {
        paramLen = 0;
        CsiEntryChar(p[2]);
        return 3;
    }
    const uint8_t* from = p + 2;
    // A colour sequence seen before is known at one look.
    KnownColour* entry = nullptr;
    ByteVector bytes{};
    unsigned length = 0;
    if (end - from >= static_cast<ptrdiff_t>(sizeof bytes)) {
        const ByteVector v = VectorAt(from);
        length = ColourLength(v);
        if (length) {
            constexpr ByteVector lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
            bytes = v & (lanes < (ByteVector{} + static_cast<uint8_t>(length)));
            entry = &ColourEntry(bytes);
            if (entry->length == length && entry->from == TextAttr &&
                VectorFirstDifferent(entry->bytes, bytes) == sizeof bytes) {
                TextAttr = entry->to;
                return 2 + length;
            }
        }
    }
    const uint8_t* limit = end - from > ParamMax ? from + ParamMax : end;
    // The colours are worked out on the way, for a final m, without a branch
    // on the bytes: a digit applies the step that changes nothing.
    uint8_t attr = TextAttr;
    unsigned n = 0;
    const uint8_t* q = from;
    for (; q < limit; ++q) {
        const unsigned digit = *q - unsigned{'0'};
        const bool isDigit = digit < 10;
        if (!isDigit && *q != ';') break;
        attr = WithColour(attr, isDigit ? ColourSteps : n);
        n = isDigit ? (n * 10 + digit) & 0xFFFF : 0;
    }
    if (q == end || IsParamByte(*q)) return 0;
    if (*q == 'm') {
        const uint8_t before = TextAttr;
        TextAttr = WithColour(attr, n);
        if (entry && static_cast<unsigned>(q + 1 - from) == length) *entry = KnownColour{bytes, length, before, TextAttr};
    } else {
        std::memcpy(params, from, static_cast<size_t>(q - from));
        paramLen = static_cast<int>(q - from);
        CsiDispatch(*q);
    }
    return static_cast<size_t>(q + 1 - p);
}

} // namespace

void LocalAnsiWrite(const char* text, size_t length)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + length;
    while (p < end) {
        if (state == State::Ground) {
            const uint8_t c = *p;
            // A run of glyphs goes to the cells at once.
            if (c >= 0x20 && c != 0x7F) {
                p += ScreenPutGlyphRun(p, static_cast<size_t>(end - p));
                continue;
            }
            if (c == '\r' && end - p >= 2 && p[1] == '\n') {
                ScreenNewLine();
                p += 2;
                continue;
            }
            if (c == '\r' || c == '\n') {
                ScreenPutChar(c);
                ++p;
                continue;
            }
            if (c == Esc)
                if (size_t n = WholeSequence(p, end)) {
                    p += n;
                    continue;
                }
        } else if (state == State::CsiParam) {
            // Parameter bytes are only kept.
            while (p < end && IsParamByte(*p)) Append(*p++);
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

void LocalAnsiFileLine(const char* text, size_t length, bool colourEnd)
{
    LocalAnsiWrite(text, length);
    LocalAnsiGround();
    // From the ground state a colour sequence sets its attribute and CR LF
    // is a new line.
    const uint8_t back = TextAttr;
    if (colourEnd) TextAttr = 0x07;
    ScreenNewLine();
    TextAttr = back;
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
