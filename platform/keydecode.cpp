// The key decoder: a byte-at-a-time state machine; the keymap's tables turn
// a complete sequence into its key.
#include "platform/keydecode.h"

#include "platform/keys.h"

#include <cstring>

namespace {

enum Mode : uint8_t {
    Ground,
    Escape,    // ESC seen
    CsiArgs,   // ESC [ and its parameters
    Ss3Args,   // ESC O and its parameters
    LinuxFkey, // ESC [ [: the Linux console's F-keys
    Utf8Tail,  // a UTF-8 character waiting for continuation bytes
};

void Extended(std::string& keys, uint8_t scan)
{
    keys += '\0';
    keys += static_cast<char>(scan);
}

// PC scan codes of Alt with an ASCII key, 0 where the PC has none.
uint8_t AltScan(uint8_t c)
{
    static const uint8_t letters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, // a-m
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, // n-z
    };
    if (c >= 'a' && c <= 'z') return letters[c - 'a'];
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x78 + (c - '1'));
    switch (c) {
    case '0': return 0x81;
    case '-': return 0x82;
    case '=': return 0x83;
    case '[': return 0x1A;
    case ']': return 0x1B;
    case ';': return 0x27;
    case '\'': return 0x28;
    case '`': return 0x29;
    case '\\': return 0x2B;
    case ',': return 0x33;
    case '.': return 0x34;
    case '/': return 0x35;
    case KeyBackspace:
    case KeyDelete: return 0x0E;
    case KeyEnter: return 0x1C;
    case KeyTab: return 0xA5;
    default: return 0;
    }
}

// A byte with the eighth bit as Meta: Alt with the key, else the byte itself.
void Meta(std::string& keys, uint8_t b)
{
    if (uint8_t scan = AltScan(b & 0x7F))
        Extended(keys, scan);
    else
        keys += static_cast<char>(b);
}

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
KeyModifier ModifierFrom(int param)
{
    if (param < 2) return ModNone;
    int bits = param - 1;
    if (bits & 4) return ModCtrl;
    if (bits & 2) return ModAlt;
    return ModShift;
}

// The PC scan code of a key with a modifier.
uint8_t ModifiedScan(uint8_t scan, KeyModifier mod)
{
    if (mod == ModNone) return scan;
    if (scan >= ScanF1 && scan <= ScanF10) {
        const uint8_t first[4] = {ScanF1, ScanShiftF1, ScanAltF1, ScanCtrlF1};
        return static_cast<uint8_t>(first[mod] + (scan - ScanF1));
    }
    if (scan == ScanF11 || scan == ScanF12) {
        const uint8_t first[4] = {ScanF11, 0x87, 0x8B, 0x89};
        return static_cast<uint8_t>(first[mod] + (scan - ScanF11));
    }
    static const uint8_t plain[10] = {ScanHome, ScanUp, ScanPgUp, ScanLeft, ScanRight,
                                      ScanEnd,  ScanDown, ScanPgDn, ScanIns, ScanDel};
    static const uint8_t ctrl[10] = {0x77, 0x8D, 0x84, 0x73, 0x74, 0x75, 0x91, 0x76, 0x92, 0x93};
    static const uint8_t alt[10] = {0x97, 0x98, 0x99, 0x9B, 0x9D, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3};
    for (int i = 0; i < 10; i++)
        if (plain[i] == scan) return mod == ModCtrl ? ctrl[i] : mod == ModAlt ? alt[i] : scan;
    return scan;
}

// The numbers of "n;m" parameters (from the byte at from on); false when the
// parameters hold anything else (a private marker such as "?",
// intermediates). A third number and more are read past.
bool Numbers(const KeyDecoder& s, int from, int& first, int& second)
{
    first = second = 0;
    int* target = &first;
    for (int i = from; i < s.paramLen; i++) {
        uint8_t c = s.params[i];
        if (c >= '0' && c <= '9') {
            if (target && *target < 10000) *target = *target * 10 + (c - '0');
        } else if (c == ';') {
            target = target == &first ? &second : nullptr;
        } else {
            return false;
        }
    }
    return true;
}

const KeySequence* Find(const KeyMap& map, KeyIntro intro, uint8_t final, int number)
{
    for (std::span<const KeySequence> table : map.sequences)
        for (const KeySequence& k : table)
            if (k.final == final && (k.intro == intro || (k.intro == KeyIntro::Either && intro != KeyIntro::Linux)) &&
                (k.number == 0 || k.number == number))
                return &k;
    return nullptr;
}

// A cursor position report; DEC's form carries a "?" first.
void Report(KeyDecoder& s)
{
    int first, second;
    if (Numbers(s, s.paramLen > 0 && s.params[0] == '?' ? 1 : 0, first, second) && first > 0 && second > 0) {
        s.reportRow = first;
        s.reportColumn = second;
        s.reportCount++;
    }
}

// A complete sequence: its key, or nothing.
void Finish(KeyDecoder& s, const KeyMap& map, KeyIntro intro, uint8_t final, std::string& keys)
{
    if (s.paramsCut) return;
    if (intro == KeyIntro::Csi && final == 'R' && map.cursorReports) {
        Report(s);
        return;
    }
    int first, second;
    if (!Numbers(s, 0, first, second)) return; // device attributes and other reports
    const bool ctrlFinal = map.ctrlFinals && std::strchr(map.ctrlFinals, final);
    const bool numbered = final == '~' || ctrlFinal;
    const KeySequence* k = Find(map, intro, numbered ? '~' : final, first);
    if (!k) return;
    if (k->scan == 0) {
        keys += static_cast<char>(k->key);
        return;
    }
    KeyModifier mod = ModNone;
    if (!map.modifiers)
        mod = ModNone;
    else if (k->forced != ModNone)
        mod = k->forced;
    else if (ctrlFinal)
        mod = ModCtrl;
    else
        mod = ModifierFrom(numbered || second ? second : first);
    Extended(keys, ModifiedScan(k->scan, mod));
}

void StartSequence(KeyDecoder& s, Mode mode, int64_t nowMs)
{
    s.mode = mode;
    s.startMs = s.lastByteMs = nowMs;
}

void StartArgs(KeyDecoder& s, Mode mode, int64_t nowMs)
{
    s.mode = mode;
    s.paramLen = 0;
    s.paramsCut = false;
    s.lastByteMs = nowMs;
}

void AddParam(KeyDecoder& s, uint8_t b, int64_t nowMs)
{
    if (s.paramLen < sizeof s.params)
        s.params[s.paramLen++] = b;
    else
        s.paramsCut = true;
    s.lastByteMs = nowMs;
}

// A byte outside any sequence.
void GroundByte(KeyDecoder& s, const KeyMap& map, uint8_t b, int64_t nowMs, std::string& keys)
{
    if (map.lineEnter) {
        if (s.afterCr && (b == '\n' || b == 0)) {
            s.afterCr = false;
            return;
        }
        s.afterCr = false;
        // A NUL is padding or half of a telnet Enter, never a key: the door's
        // screens take 0 as the start of an extended key.
        if (b == 0) return;
    }
    if (b == KeyEscape) {
        StartSequence(s, Escape, nowMs);
        return;
    }
    if (b >= 0x80) {
        if (s.utf8) {
            // A lead byte starts a character; anything else is not UTF-8.
            Utf8Reset(s.utf8Char);
            char32_t ch;
            if (Utf8Feed(s.utf8Char, b, ch) == Utf8Step::More) {
                s.utf8Lead = b;
                StartSequence(s, Utf8Tail, nowMs);
            } else if (map.altKeys) {
                Meta(keys, b);
            }
        } else if (map.altKeys) {
            Meta(keys, b);
        } else {
            keys += static_cast<char>(b);
        }
        return;
    }
    if (b == KeyDelete) b = KeyBackspace;
    keys += static_cast<char>(b);
    s.afterCr = b == KeyEnter;
}

// A whole character from a UTF-8 terminal: its code page 437 byte (never a
// control byte: their glyphs would act as Enter, Backspace or ESC); with
// altKeys, a Latin-1 letter code page 437 lacks is Meta from a terminal that
// sends it as the eighth bit, in UTF-8.
void Utf8Character(const KeyMap& map, char32_t ch, std::string& keys)
{
    uint8_t c;
    if (UnicodeToCp437(ch, c))
        keys += static_cast<char>(c);
    else if (map.altKeys && ch >= 0xC0 && ch <= 0xFF)
        Meta(keys, static_cast<uint8_t>(ch));
}

} // namespace

void KeyDecoderStart(KeyDecoder& s, bool utf8, int quietMs)
{
    s = KeyDecoder{};
    s.utf8 = utf8;
    s.quietMs = quietMs;
}

void KeyDecoderFeed(KeyDecoder& s, const KeyMap& map, uint8_t b, int64_t nowMs, std::string& keys)
{
    switch (s.mode) {
    case Ground: GroundByte(s, map, b, nowMs, keys); return;
    case Escape:
        if (b == '[') {
            StartArgs(s, CsiArgs, nowMs);
            return;
        }
        if (b == 'O') {
            StartArgs(s, Ss3Args, nowMs);
            return;
        }
        s.mode = Ground;
        if (map.altKeys) {
            if (uint8_t scan = AltScan(b)) {
                Extended(keys, scan);
                return;
            }
        }
        // ESC and a key of its own (also a second ESC).
        keys += static_cast<char>(KeyEscape);
        GroundByte(s, map, b, nowMs, keys);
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
            const KeyIntro intro = s.mode == CsiArgs ? KeyIntro::Csi : KeyIntro::Ss3;
            s.mode = Ground;
            Finish(s, map, intro, b, keys);
            return;
        }
        // A control byte or ESC breaks the sequence off; the byte itself
        // counts (an Enter typed after a cut report is still Enter).
        s.mode = Ground;
        GroundByte(s, map, b, nowMs, keys);
        return;
    case LinuxFkey:
        s.mode = Ground;
        if (b >= 0x40 && b <= 0x7E)
            Finish(s, map, KeyIntro::Linux, b, keys);
        else
            GroundByte(s, map, b, nowMs, keys);
        return;
    case Utf8Tail: {
        char32_t ch;
        switch (Utf8Feed(s.utf8Char, b, ch)) {
        case Utf8Step::More: s.lastByteMs = nowMs; return;
        case Utf8Step::Char:
            s.mode = Ground;
            Utf8Character(map, ch, keys);
            return;
        case Utf8Step::Invalid: s.mode = Ground; return; // overlong or a surrogate
        case Utf8Step::Broken:
            // A cut character; the byte starts afresh.
            s.mode = Ground;
            if (map.altKeys) Meta(keys, s.utf8Lead);
            GroundByte(s, map, b, nowMs, keys);
            return;
        }
        return;
    }
    }
}

bool KeyDecoderPending(const KeyDecoder& s)
{
    return s.mode != Ground;
}

int64_t KeyDecoderDeadline(const KeyDecoder& s, const KeyMap& map)
{
    if (!KeyDecoderPending(s)) return -1;
    return map.waitFromStart ? s.startMs + s.quietMs : s.lastByteMs + s.quietMs + 1;
}

void KeyDecoderTimeout(KeyDecoder& s, const KeyMap& map, int64_t nowMs, std::string& keys)
{
    if (KeyDecoderPending(s) && nowMs >= KeyDecoderDeadline(s, map)) KeyDecoderSettle(s, map, keys);
}

void KeyDecoderSettle(KeyDecoder& s, const KeyMap& map, std::string& keys)
{
    switch (s.mode) {
    case Escape: keys += static_cast<char>(KeyEscape); break;
    case CsiArgs:
    case Ss3Args:
        // ESC [ or ESC O and nothing more: Alt with that key.
        if (map.altKeys && s.paramLen == 0 && !s.paramsCut) Extended(keys, AltScan(s.mode == CsiArgs ? '[' : 'O'));
        break;
    case Utf8Tail:
        if (map.altKeys) Meta(keys, s.utf8Lead);
        break;
    default: break;
    }
    s.mode = Ground;
    Utf8Reset(s.utf8Char);
}
