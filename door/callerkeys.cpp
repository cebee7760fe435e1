// Decoding of the caller's key bytes. The states follow ECMA-48: after ESC
// a CSI ("[") or SS3 ("O") introducer, then parameter and intermediate bytes
// (0x20-0x3F), then one final byte (0x40-0x7E).
#include "door/callerkeys.h"

#include <cstring>

#include "platform/cp437.h"

namespace {

enum Mode : uint8_t {
    Ground,
    Escape,    // ESC seen
    CsiArgs,   // ESC [ and its parameters
    Ss3Args,   // ESC O and its parameters
    LinuxFkey, // ESC [ [: the Linux console's F1-F5
    Utf8Tail,  // a UTF-8 character waiting for continuation bytes
};

constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyEsc = 27;
constexpr uint8_t KeyDel = 127;

// PC scan codes the caller's keys become.
constexpr uint8_t ScanF1 = 0x3B, ScanHome = 0x47, ScanUp = 0x48, ScanPgUp = 0x49, ScanLeft = 0x4B, ScanRight = 0x4D,
                  ScanEnd = 0x4F, ScanDown = 0x50, ScanPgDn = 0x51, ScanIns = 0x52, ScanDelete = 0x53;

void Extended(std::string& keys, uint8_t scan)
{
    keys += '\0';
    keys += static_cast<char>(scan);
}

// Letters that end CSI and SS3 alike (xterm, VT100 application mode).
uint8_t LetterScan(uint8_t final)
{
    switch (final) {
    case 'A': return ScanUp;
    case 'B': return ScanDown;
    case 'C': return ScanRight;
    case 'D': return ScanLeft;
    case 'H': return ScanHome;
    case 'F': return ScanEnd;
    case 'P': return ScanF1;
    case 'Q': return ScanF1 + 1;
    case 'S': return ScanF1 + 3;
    default: return 0;
    }
}

// ESC [ n ~ (VT220, xterm, the Linux console, rxvt).
uint8_t TildeScan(int n)
{
    switch (n) {
    case 1:
    case 7: return ScanHome;
    case 2: return ScanIns;
    case 3: return ScanDelete;
    case 4:
    case 8: return ScanEnd;
    case 5: return ScanPgUp;
    case 6: return ScanPgDn;
    case 11:
    case 12:
    case 13:
    case 14: return static_cast<uint8_t>(ScanF1 + n - 11);
    default: return 0;
    }
}

// The numbers of "n;m..." parameters; false when the parameters hold
// anything else (a private marker such as "?", intermediates).
bool Numbers(const CallerKeyState& s, int& first, int& second)
{
    first = second = 0;
    int* target = &first;
    for (int i = 0; i < s.paramLen; i++) {
        uint8_t c = s.params[i];
        if (c >= '0' && c <= '9') {
            if (*target < 10000) *target = *target * 10 + (c - '0');
        } else if (c == ';' && target == &first) {
            target = &second;
        } else if (c != ';') {
            return false;
        }
    }
    return true;
}

void FinishCsi(CallerKeyState& s, uint8_t final, std::string& keys)
{
    if (s.paramsCut) return;
    int first, second;
    bool numeric = Numbers(s, first, second);
    if (final == 'R') {
        // A cursor position report; DEC's form carries a "?" first.
        int start = s.paramLen > 0 && s.params[0] == '?' ? 1 : 0;
        CallerKeyState digits = s;
        digits.paramLen = static_cast<uint8_t>(s.paramLen - start);
        for (int i = 0; i < digits.paramLen; i++) digits.params[i] = s.params[i + start];
        if (Numbers(digits, first, second) && first > 0 && second > 0) {
            s.reportRow = first;
            s.reportColumn = second;
            s.reportCount++;
        }
        return;
    }
    if (!numeric) return; // device attributes and other reports
    // CSI R (F3 with a modifier on some terminals) was taken as a report.
    uint8_t scan = final == '~' ? TildeScan(first) : LetterScan(final);
    if (scan != 0) Extended(keys, scan);
}

void FinishSs3(CallerKeyState& s, uint8_t final, std::string& keys)
{
    if (s.paramsCut) return;
    int first, second;
    if (!Numbers(s, first, second)) return;
    // SS3 R is F3 here: a report never comes as SS3.
    uint8_t scan = final == 'R' ? static_cast<uint8_t>(ScanF1 + 2) : LetterScan(final);
    if (scan != 0) Extended(keys, scan);
}

// A character from a UTF-8 terminal: its code page 437 byte, never one of
// the control bytes (their glyphs would act as Enter, Backspace or ESC).
void Utf8Character(char32_t ch, std::string& keys)
{
    uint8_t c;
    if (ch >= 0x80 && UnicodeToCp437(ch, c)) keys += static_cast<char>(c);
}

void GroundByte(CallerKeyState& s, uint8_t b, int64_t nowMs, std::string& keys)
{
    if (s.afterCr && (b == '\n' || b == 0)) {
        s.afterCr = false;
        return;
    }
    s.afterCr = false;
    // A NUL is padding or half of a telnet Enter, never a key: the door's
    // screens take 0 as the start of an extended key.
    if (b == 0) return;
    if (b == KeyEsc) {
        s.mode = Escape;
        s.lastByteMs = nowMs;
        return;
    }
    if (s.utf8 && b >= 0x80) {
        // A lead byte starts a character; anything else is not UTF-8.
        Utf8Reset(s.utf8Char);
        char32_t ch;
        if (Utf8Feed(s.utf8Char, b, ch) == Utf8Step::More) {
            s.mode = Utf8Tail;
            s.lastByteMs = nowMs;
        }
        return;
    }
    if (b == KeyDel) b = KeyBackspace;
    keys += static_cast<char>(b);
    s.afterCr = b == KeyEnter;
}

void StartArgs(CallerKeyState& s, Mode mode, int64_t nowMs)
{
    s.mode = mode;
    s.paramLen = 0;
    s.paramsCut = false;
    s.lastByteMs = nowMs;
}

void AddParam(CallerKeyState& s, uint8_t b, int64_t nowMs)
{
    if (s.paramLen < sizeof s.params)
        s.params[s.paramLen++] = b;
    else
        s.paramsCut = true;
    s.lastByteMs = nowMs;
}

void DecodeByte(CallerKeyState& s, uint8_t b, int64_t nowMs, std::string& keys)
{
    switch (s.mode) {
    case Ground: GroundByte(s, b, nowMs, keys); return;
    case Escape:
        if (b == '[') {
            StartArgs(s, CsiArgs, nowMs);
            return;
        }
        if (b == 'O') {
            StartArgs(s, Ss3Args, nowMs);
            return;
        }
        // ESC and a key of its own (also a second ESC).
        s.mode = Ground;
        keys += static_cast<char>(KeyEsc);
        GroundByte(s, b, nowMs, keys);
        return;
    case CsiArgs:
    case Ss3Args:
        if (s.mode == CsiArgs && b == '[' && s.paramLen == 0 && !s.paramsCut) {
            s.mode = LinuxFkey;
            s.lastByteMs = nowMs;
            return;
        }
        if (b >= 0x20 && b <= 0x3F) {
            AddParam(s, b, nowMs);
            return;
        }
        if (b >= 0x40 && b <= 0x7E) {
            Mode was = static_cast<Mode>(s.mode);
            s.mode = Ground;
            if (was == CsiArgs)
                FinishCsi(s, b, keys);
            else
                FinishSs3(s, b, keys);
            return;
        }
        // A control byte or ESC breaks the sequence off; the byte itself
        // counts (an Enter typed after a cut report is still Enter).
        s.mode = Ground;
        GroundByte(s, b, nowMs, keys);
        return;
    case LinuxFkey:
        s.mode = Ground;
        if (b >= 'A' && b <= 'D')
            Extended(keys, static_cast<uint8_t>(ScanF1 + (b - 'A')));
        else if (b < 0x40 || b > 0x7E)
            GroundByte(s, b, nowMs, keys);
        return;
    case Utf8Tail: {
        char32_t ch;
        switch (Utf8Feed(s.utf8Char, b, ch)) {
        case Utf8Step::More: s.lastByteMs = nowMs; return;
        case Utf8Step::Char:
            s.mode = Ground;
            Utf8Character(ch, keys);
            return;
        case Utf8Step::Invalid: s.mode = Ground; return;
        case Utf8Step::Broken:
            // A cut character gives nothing; the byte starts afresh.
            s.mode = Ground;
            GroundByte(s, b, nowMs, keys);
            return;
        }
        return;
    }
    }
}

} // namespace

void CallerKeysStart(CallerKeyState& s, bool utf8, int quietMs)
{
    s = CallerKeyState{};
    s.utf8 = utf8;
    s.quietMs = quietMs;
}

bool CallerKeysPending(const CallerKeyState& s)
{
    return s.mode != Ground;
}

int64_t CallerKeysDeadline(const CallerKeyState& s)
{
    return CallerKeysPending(s) ? s.lastByteMs + s.quietMs : -1;
}

void CallerKeysExpire(CallerKeyState& s, int64_t nowMs, std::string& keys)
{
    if (!CallerKeysPending(s) || nowMs - s.lastByteMs <= s.quietMs) return;
    if (s.mode == Escape) keys += static_cast<char>(KeyEsc);
    s.mode = Ground;
}

void CallerKeysDecode(CallerKeyState& s, const uint8_t* bytes, int len, int64_t nowMs, std::string& keys)
{
    for (int i = 0; i < len; i++) {
        CallerKeysExpire(s, nowMs, keys);
        DecodeByte(s, bytes[i], nowMs, keys);
    }
}

int CallerKeysQuietMs(int32_t baud)
{
    // Four characters of ten bits each.
    constexpr int Floor = 50;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz inputs arrive at once; a real-time wait per ESC only slows them.
    (void)baud;
    return 1;
#endif
    if (baud <= 0) return Floor;
    int64_t ms = 40000 / baud;
    return ms > Floor ? static_cast<int>(ms) : Floor;
}

namespace {

// The upper half of code page 437 as UTF-8, made once: two or three bytes each.
struct UpperUtf8 {
    char bytes[128][3];
    uint8_t length[128];
    UpperUtf8()
    {
        for (int i = 0; i < 128; ++i) {
            char buffer[4] = {};
            length[i] = static_cast<uint8_t>(Cp437ToUtf8(static_cast<uint8_t>(0x80 + i), buffer));
            std::memcpy(bytes[i], buffer, 3);
        }
    }
};

} // namespace

void CallerTextToUtf8(CallerTextState& s, const std::string& text, std::string& out)
{
    enum : uint8_t { Text, AfterEsc, InCsi };
    static const UpperUtf8 upper;
    // Written in place into room for the longest result, then cut to size.
    const size_t start = out.size();
    out.resize(start + 3 * text.size());
    char* o = out.data() + start;
    for (char ch : text) {
        const uint8_t b = static_cast<uint8_t>(ch);
        if (s.mode == AfterEsc) {
            if (b == '[') {
                s.mode = InCsi;
                *o++ = ch;
                continue;
            }
            s.mode = Text;
            if (b >= 0x20 && b <= 0x7E) { // a two-byte escape sequence
                *o++ = ch;
                continue;
            }
        } else if (s.mode == InCsi) {
            if (b >= 0x20 && b <= 0x7E) {
                if (b >= 0x40) s.mode = Text; // the final byte
                *o++ = ch;
                continue;
            }
            s.mode = Text; // not a sequence after all
        }
        if (b == KeyEsc) s.mode = AfterEsc;
        if (b < 0x80) {
            *o++ = ch;
            continue;
        }
        std::memcpy(o, upper.bytes[b - 0x80], 3);
        o += upper.length[b - 0x80];
    }
    out.resize(static_cast<size_t>(o - out.data()));
}
