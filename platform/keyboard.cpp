// The BIOS keyboard: a key queue fed by a decoder of the sysop terminal's
// escape sequences, giving special keys as 0 then the PC scan code.
#include "platform/keyboard.h"

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/events.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/render.h"
#include "platform/screen.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

bool KbdHaltWhenEmpty = false;

// The type-ahead is the sysop's share of the one key queue. KbdPush(0)
// waits for the scan code that follows it; KbdReadKey gives an extended key
// as 0, then its scan code.
static bool zeroPushed = false;
static int scanToRead = -1;

void KbdPush(uint8_t key)
{
    if (zeroPushed) {
        zeroPushed = false;
        EventPush(KeySource::Sysop, 0, key);
    } else if (key == 0) {
        zeroPushed = true;
    } else {
        EventPush(KeySource::Sysop, key);
    }
}

void KbdPushSpecial(uint8_t scanCode)
{
    EventPush(KeySource::Sysop, 0, scanCode);
}

static bool QueueEmpty()
{
    return scanToRead < 0 && EventCount(KeySource::Sysop) == 0;
}

// Decoder state: the bytes of an unfinished escape or UTF-8 sequence.
constexpr int MaxSequence = 32;
static uint8_t seq[MaxSequence];
static int seqLen = 0;
static Utf8Decoder utf8;
static bool utf8Input = true;
static int inputFdOverride = -1;

// A lone ESC is a key of its own when nothing follows within this time.
constexpr int EscWaitMs = 30;
static int64_t seqStartMs = 0;

void KbdClear()
{
    EventClear(KeySource::Sysop);
    zeroPushed = false;
    scanToRead = -1;
    seqLen = 0;
    Utf8Reset(utf8);
}

void KbdSetUtf8Input(bool utf8)
{
    utf8Input = utf8;
}
void KbdSetInputFd(int fd)
{
    inputFdOverride = fd;
}

// PC scan codes of Alt with an ASCII key, 0 where the PC has none.
static uint8_t AltScan(uint8_t c)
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
    case 8:
    case 0x7F: return 0x0E;
    case 13: return 0x1C;
    case 9: return 0xA5;
    default: return 0;
    }
}

static void PushOrdinary(uint8_t b)
{
    KbdPush(b == 0x7F ? 8 : b);
}

// A byte with the eighth bit as Meta: Alt with the key, else the byte itself.
static void PushMeta(uint8_t b)
{
    uint8_t scan = AltScan(b & 0x7F);
    if (scan)
        KbdPushSpecial(scan);
    else
        KbdPush(b);
}

enum Modifier { ModNone, ModShift, ModAlt, ModCtrl };

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
static Modifier ModifierFrom(int param)
{
    if (param < 2) return ModNone;
    int bits = param - 1;
    if (bits & 4) return ModCtrl;
    if (bits & 2) return ModAlt;
    return ModShift;
}

// Function key n (1-12) with a modifier.
static uint8_t FunctionScan(int n, Modifier mod)
{
    if (n >= 11) {
        static const uint8_t f11[4] = {0x85, 0x87, 0x8B, 0x89};
        return static_cast<uint8_t>(f11[mod] + (n - 11));
    }
    switch (mod) {
    case ModShift: return static_cast<uint8_t>(ScanShiftF1 + n - 1);
    case ModCtrl: return static_cast<uint8_t>(ScanCtrlF1 + n - 1);
    case ModAlt: return static_cast<uint8_t>(ScanAltF1 + n - 1);
    default: return static_cast<uint8_t>(ScanF1 + n - 1);
    }
}

// The editing and cursor keys with a modifier (Shift gives the plain code, as on the PC).
enum EditKey { KeyHome, KeyUp, KeyPgUp, KeyLeft, KeyRight, KeyEnd, KeyDown, KeyPgDn, KeyIns, KeyDel };
static uint8_t EditScan(EditKey key, Modifier mod)
{
    static const uint8_t plain[10] = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53};
    static const uint8_t ctrl[10] = {0x77, 0x8D, 0x84, 0x73, 0x74, 0x75, 0x91, 0x76, 0x92, 0x93};
    static const uint8_t alt[10] = {0x97, 0x98, 0x99, 0x9B, 0x9D, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3};
    if (mod == ModCtrl) return ctrl[key];
    if (mod == ModAlt) return alt[key];
    return plain[key];
}

// Final letters shared by CSI and SS3: cursor keys, Home, End, F1-F4.
static uint8_t LetterScan(uint8_t final, Modifier mod)
{
    switch (final) {
    case 'A': return EditScan(KeyUp, mod);
    case 'B': return EditScan(KeyDown, mod);
    case 'C': return EditScan(KeyRight, mod);
    case 'D': return EditScan(KeyLeft, mod);
    case 'H': return EditScan(KeyHome, mod);
    case 'F': return EditScan(KeyEnd, mod);
    case 'P': return FunctionScan(1, mod);
    case 'Q': return FunctionScan(2, mod);
    case 'R': return FunctionScan(3, mod);
    case 'S': return FunctionScan(4, mod);
    default: return 0;
    }
}

// "\e[n~" numbers (xterm, the Linux console, rxvt).
static uint8_t TildeScan(int n, Modifier mod)
{
    switch (n) {
    case 1:
    case 7: return EditScan(KeyHome, mod);
    case 2: return EditScan(KeyIns, mod);
    case 3: return EditScan(KeyDel, mod);
    case 4:
    case 8: return EditScan(KeyEnd, mod);
    case 5: return EditScan(KeyPgUp, mod);
    case 6: return EditScan(KeyPgDn, mod);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return FunctionScan(n - 10, mod);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return FunctionScan(n - 11, mod);
    case 23:
    case 24: return FunctionScan(n - 12, mod);
    // Shifted F1-F8 as the Linux console and rxvt send them (F13-F20).
    case 25:
    case 26: return FunctionScan(n - 24, ModShift);
    case 28:
    case 29: return FunctionScan(n - 25, ModShift);
    case 31:
    case 32:
    case 33:
    case 34: return FunctionScan(n - 26, ModShift);
    default: return 0;
    }
}

// Parameters "n;m" of a CSI sequence: the key number and the modifier.
static void ReadParams(int from, int to, int& first, int& second)
{
    first = second = 0;
    int* target = &first;
    for (int i = from; i < to; i++) {
        uint8_t c = seq[i];
        if (c >= '0' && c <= '9') {
            if (*target < 1000) *target = *target * 10 + (c - '0');
        } else if (c == ';') {
            if (target == &second) break;
            target = &second;
        }
    }
}

// A complete "\e[ ... final" sequence.
static void DecodeCsi(uint8_t final)
{
    if (seqLen > 2 && (seq[2] == '?' || seq[2] == '<' || seq[2] == '>' || seq[2] == '='))
        return; // reports and private sequences, not keys
    int first, second;
    ReadParams(2, seqLen, first, second);
    uint8_t scan = 0;
    switch (final) {
    case '~': scan = TildeScan(first, ModifierFrom(second)); break;
    case '^': scan = TildeScan(first, ModCtrl); break;  // rxvt
    case '$': scan = TildeScan(first, ModShift); break; // rxvt
    case '@': scan = TildeScan(first, ModCtrl); break;  // rxvt
    case 'Z': scan = ScanShiftTab; break;
    default: scan = LetterScan(final, ModifierFrom(second ? second : (first > 1 ? first : 0)));
    }
    if (scan) KbdPushSpecial(scan);
}

// "\eO final", possibly with a modifier digit before the final ("\eO5P").
static void DecodeSs3(uint8_t final)
{
    int first, second;
    ReadParams(2, seqLen, first, second);
    if (final == 'M') {
        KbdPush(13); // keypad Enter
        return;
    }
    uint8_t scan = LetterScan(final, ModifierFrom(second ? second : first));
    if (scan) KbdPushSpecial(scan);
}

// A typed character outside ASCII: its code page 437 byte, or nothing.
static void PushUnicode(char32_t value)
{
    uint8_t c;
    if (UnicodeToCp437(value, c)) {
        KbdPush(c);
        return;
    }
    // Alt+letter from a terminal that sends Meta as the eighth bit, in UTF-8.
    if (value >= 0xC0 && value <= 0xFF) PushMeta(static_cast<uint8_t>(value));
}

static void StartSequence(uint8_t b)
{
    seq[0] = b;
    seqLen = 1;
    seqStartMs = MonotonicMs();
}

static void DecodeByte(uint8_t b);

// Start afresh with b (after dropping or settling what was pending).
static void Restart(uint8_t b)
{
    seqLen = 0;
    Utf8Reset(utf8);
    DecodeByte(b);
}

static void DecodeEscape(uint8_t b)
{
    if (seqLen == 1) {
        if (b == '[' || b == 'O') {
            seq[seqLen++] = b;
        } else if (b == 0x1B) {
            KbdPush(27);
            StartSequence(b);
        } else if (uint8_t scan = AltScan(b)) {
            KbdPushSpecial(scan);
            seqLen = 0;
        } else {
            KbdPush(27);
            Restart(b);
        }
        return;
    }
    if (b < 0x20 || b >= 0x7F) { // not part of any key sequence
        Restart(b);
        return;
    }
    if (seq[1] == 'O') {
        if ((b >= '0' && b <= '9') || b == ';') {
            if (seqLen < MaxSequence)
                seq[seqLen++] = b;
            else
                seqLen = 0;
            return;
        }
        DecodeSs3(b);
        seqLen = 0;
        return;
    }
    // CSI; the Linux console's F1-F5 are "\e[[A" to "\e[[E".
    if (seqLen == 2 && b == '[') {
        seq[seqLen++] = b;
        return;
    }
    if (seqLen == 3 && seq[2] == '[') {
        if (b >= 'A' && b <= 'E') KbdPushSpecial(FunctionScan(b - 'A' + 1, ModNone));
        seqLen = 0;
        return;
    }
    if (b < 0x40) { // parameter and intermediate bytes
        if (seqLen < MaxSequence)
            seq[seqLen++] = b;
        else
            seqLen = 0; // overlong: dropped
        return;
    }
    DecodeCsi(b);
    seqLen = 0;
}

static void DecodeByte(uint8_t b)
{
    if (seqLen == 0) {
        if (b == 0x1B) {
            StartSequence(b);
        } else if (b < 0x80) {
            PushOrdinary(b);
        } else if (!utf8Input) {
            PushMeta(b);
        } else if (b >= 0xC2 && b <= 0xF4) {
            StartSequence(b);
            char32_t unused;
            Utf8Feed(utf8, b, unused);
        } else {
            PushMeta(b);
        }
        return;
    }
    if (Utf8Pending(utf8)) {
        char32_t ch;
        switch (Utf8Feed(utf8, b, ch)) {
        case Utf8Step::More: seq[seqLen++] = b; break;
        case Utf8Step::Char:
            PushUnicode(ch);
            seqLen = 0;
            break;
        case Utf8Step::Broken:
            PushMeta(seq[0]);
            Restart(b);
            break;
        case Utf8Step::Invalid: // overlong or a surrogate: no key
            seqLen = 0;
            break;
        }
        return;
    }
    DecodeEscape(b);
}

void KbdDecodeBytes(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; i++) DecodeByte(bytes[i]);
}

void KbdDecodeTimeout()
{
    if (seqLen == 0) return;
    if (Utf8Pending(utf8)) {
        PushMeta(seq[0]);
    } else if (seqLen == 1) {
        KbdPush(27);
    } else if (seqLen == 2) {
        // ESC '[' or ESC 'O' and nothing more: Alt with that key.
        KbdPushSpecial(AltScan(seq[1]));
    }
    // A longer unfinished sequence is dropped.
    seqLen = 0;
    Utf8Reset(utf8);
}

int KbdInputFd()
{
    return inputFdOverride >= 0 ? inputFdOverride : RenderKeyFd();
}

// Read what the terminal has without blocking; returns false when it is gone.
static bool ReadAvailable(int fd, int waitMs)
{
    pollfd pfd{fd, POLLIN, 0};
    while (poll(&pfd, 1, waitMs) > 0) {
        if (!(pfd.revents & POLLIN)) {
            return false; // hung up
        }
        uint8_t buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        KbdDecodeBytes(buf, static_cast<size_t>(n));
        waitMs = 0;
    }
    return true;
}

static void LoseInput()
{
    if (inputFdOverride >= 0)
        inputFdOverride = -1;
    else
        RenderKeyLost();
    KbdDecodeTimeout();
}

void KbdReadTerminal()
{
    int fd = KbdInputFd();
    if (fd < 0) return;
    if (!ReadAvailable(fd, 0)) {
        LoseInput();
        return;
    }
    // An unfinished sequence: wait briefly for the rest before settling it.
    while (seqLen > 0) {
        int64_t left = seqStartMs + EscWaitMs - MonotonicMs();
        if (left <= 0) {
            KbdDecodeTimeout();
            break;
        }
        int before = seqLen;
        int64_t started = seqStartMs;
        if (!ReadAvailable(fd, static_cast<int>(left))) {
            LoseInput();
            return;
        }
        if (seqLen == before && seqStartMs == started && MonotonicMs() >= started + EscWaitMs) KbdDecodeTimeout();
    }
}

bool KbdKeyWaiting()
{
    if (!QueueEmpty()) return true;
    KbdReadTerminal();
    return !QueueEmpty();
}

uint8_t KbdReadKey()
{
    while (!KbdKeyWaiting()) {
        if (KbdHaltWhenEmpty && KbdInputFd() < 0) Halt(97);
        PlatformIdle();
    }
    if (scanToRead >= 0) {
        uint8_t scan = static_cast<uint8_t>(scanToRead);
        scanToRead = -1;
        return scan;
    }
    KeyEvent e;
    EventTake(KeySource::Sysop, e);
    if (e.key == 0) scanToRead = e.scan;
    return e.key;
}

bool KbdTakeScan(uint8_t scanCode)
{
    KbdReadTerminal();
    KeyEvent e;
    for (int i = 0; EventPeek(KeySource::Sysop, i, e); i++)
        if (e.key == 0 && e.scan == scanCode) return EventTake(KeySource::Sysop, e, i);
    return false;
}

std::string KbdReadLine(int maxLen)
{
    std::string line;
    for (;;) {
        uint8_t key = KbdReadKey();
        if (key == 0) {
            KbdReadKey(); // the scan code of a special key
        } else if (key == 13 || key == 10) {
            // A line typed ahead, before the terminal was raw, ends in LF.
            return line;
        } else if (key == 8) {
            if (!line.empty()) {
                line.pop_back();
                ScreenPutChar(8);
                ScreenPutChar(' ');
                ScreenPutChar(8);
            }
        } else if (key >= 32 && static_cast<int>(line.size()) < maxLen) {
            line.push_back(static_cast<char>(key));
            ScreenPutChar(key);
        }
    }
}
