// The BIOS keyboard: a key queue fed by the key decoder with the sysop
// terminal's keymap, giving special keys as 0 then the PC scan code.
#include "platform/keyboard.h"

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/keydecode.h"

#include <cerrno>
#include <ctime>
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

// The decoder of the terminal's bytes. A lone ESC is a key of its own when
// nothing follows within EscWaitMs.
constexpr int EscWaitMs = 30;
static KeyDecoder decoder = [] {
    KeyDecoder s;
    KeyDecoderStart(s, true, EscWaitMs);
    return s;
}();
static int inputFdOverride = -1;

void KbdClear()
{
    EventClear(KeySource::Sysop);
    zeroPushed = false;
    scanToRead = -1;
    KeyDecoderStart(decoder, decoder.utf8, EscWaitMs);
}

void KbdSetUtf8Input(bool utf8)
{
    decoder.utf8 = utf8;
}

// The kernel step has just polled the terminal: a look within a moment of
// it leaves the terminal alone (a key answered costs one read, not one for
// every look the door makes on the way back to its wait); a key typed in that
// moment is read at the next look after it or at the next wait.
constexpr int64_t LookedNs = 1000000;
static int64_t lookedAtNs = -LookedNs;

static int64_t NowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void KbdSetInputFd(int fd)
{
    inputFdOverride = fd;
    lookedAtNs = -LookedNs;
}

static void PushKeys(const std::string& keys)
{
    for (char key : keys) KbdPush(static_cast<uint8_t>(key));
}

void KbdDecodeBytes(const uint8_t* bytes, size_t count)
{
    std::string keys;
    const int64_t now = MonotonicMs();
    for (size_t i = 0; i < count; i++) KeyDecoderFeed(decoder, SysopKeyMap, bytes[i], now, keys);
    PushKeys(keys);
}

void KbdDecodeTimeout()
{
    std::string keys;
    KeyDecoderSettle(decoder, SysopKeyMap, keys);
    PushKeys(keys);
}

static int terminalFd = -1;
static bool terminalUtf8 = true;
static bool terminalLost = false;

void KbdSetTerminal(int fd, bool utf8)
{
    terminalFd = fd;
    terminalUtf8 = utf8;
    terminalLost = false;
}

int KbdInputFd()
{
    return inputFdOverride >= 0 ? inputFdOverride : terminalLost ? -1 : terminalFd;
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
        terminalLost = true;
    KbdDecodeTimeout();
}

void KbdReadTerminal()
{
    // The terminal's own keys are decoded as its locale says.
    if (inputFdOverride < 0) decoder.utf8 = terminalUtf8;
    int fd = KbdInputFd();
    if (fd < 0) return;
    if (!ReadAvailable(fd, 0)) {
        LoseInput();
        return;
    }
    // An unfinished sequence: wait briefly for the rest before settling it.
    while (KeyDecoderPending(decoder)) {
        int64_t left = KeyDecoderDeadline(decoder, SysopKeyMap) - MonotonicMs();
        if (left <= 0) {
            KbdDecodeTimeout();
            break;
        }
        if (!ReadAvailable(fd, static_cast<int>(left))) {
            LoseInput();
            return;
        }
    }
}

void KbdTerminalLooked()
{
    lookedAtNs = NowNs();
}

bool KbdKeyWaiting()
{
    if (!QueueEmpty()) return true;
    if (NowNs() - lookedAtNs >= LookedNs) KbdReadTerminal();
    return !QueueEmpty();
}

uint8_t KbdTakeKey()
{
    if (scanToRead >= 0) {
        uint8_t scan = static_cast<uint8_t>(scanToRead);
        scanToRead = -1;
        return scan;
    }
    KeyEvent e;
    if (!EventTake(KeySource::Sysop, e)) return 0;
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
