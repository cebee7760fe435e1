// Caller terminal detection: the ANSI cursor-position query and the RIPscrip
// version query, each answered automatically by a capable terminal, and the
// UTF-8 test that follows an ANSI answer. Each is asked once per call.
#include "door/detect.h"

#include "door/callerkeys.h"
#include "door/console.h"
#include "door/serial.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"

#include <algorithm>

CallerCharset CallerCharsetSetting = CallerCharset::Detect;
const char* const Utf8Probe = "\r\xc3\xa9\x1b[6n";

namespace {

struct Answers {
    bool ansiAsked = false, ansi = false;
    bool ripAsked = false, rip = false;
    bool utf8Asked = false, utf8 = false;
};
Answers answers;

// The longest an answer may take to come in whole: a terminal that dribbles
// must not hold the start-up.
constexpr int64_t SwallowMostMs = 3000;
// Without a recognised answer, the Part's second of silence ends it.
constexpr int SilenceMs = 1000;

void DiscardReceived()
{
    while (ComCarrier() && ComCharReady()) ComReadByte();
}

int16_t AnswerWaitSeconds()
{
    return DoorSession.BaudRate < 2400 ? 6 : 3;
}

// The sysop's keys act while the door waits for an answer: F9 ends the door,
// F6, F7 and Home do their work. Typed keys, F10 and Alt+D are held for
// after the wait (a chat or a shell does not start in the middle of a query).
std::string heldKeys;

void TakeSysopKeys()
{
    std::string taken;
    while (KbdKeyWaiting()) {
        uint8_t key = KbdReadKey();
        taken += static_cast<char>(key);
        if (key == 0) taken += static_cast<char>(KbdKeyWaiting() ? KbdReadKey() : 0);
    }
    for (size_t i = 0; i < taken.size(); i++) {
        uint8_t key = static_cast<uint8_t>(taken[i]);
        if (key != 0) {
            heldKeys += static_cast<char>(key);
            continue;
        }
        uint8_t scan = static_cast<uint8_t>(taken[++i]);
        if (scan == ScanF10 || scan == ScanAltD) {
            heldKeys += '\0';
            heldKeys += static_cast<char>(scan);
            continue;
        }
        KbdPushSpecial(scan);
        SysopKey();
    }
}

void GiveBackSysopKeys()
{
    for (char key : heldKeys) KbdPush(static_cast<uint8_t>(key));
    heldKeys.clear();
}

// The next byte within ms milliseconds, or -1.
int16_t WaitRemoteMs(int64_t ms)
{
    const int64_t deadline = MonotonicMs() + ms;
    for (;;) {
        TakeSysopKeys();
        if (ComIsOpen() && !ComCarrier()) Halt(0);
        if (ComIsOpen() && ComCharReady()) return ComReadByte();
        if (MonotonicMs() >= deadline) return -1;
        IdleWakeAt(deadline);
        PlatformIdle();
    }
}

// The rest of an answer is swallowed so it is not taken for typed keys. A
// complete answer needs only a short quiet wait for stray bytes after it.
std::string SwallowAnswer(uint8_t first, bool (*complete)(const std::string&))
{
    std::string answer(1, static_cast<char>(first));
    const int quietMs = CallerKeysQuietMs(DoorSession.BaudRate);
    const int64_t end = MonotonicMs() + SwallowMostMs;
    bool done = complete(answer);
    while (ComCarrier()) {
        int64_t left = end - MonotonicMs();
        if (left <= 0) break;
        int16_t b = WaitRemoteMs(std::min<int64_t>(done ? quietMs : SilenceMs, left));
        if (b == -1) break;
        answer += static_cast<char>(b);
        if (!done) done = complete(answer);
    }
    GiveBackSysopKeys();
    return answer;
}

bool Query(const std::string& query, uint8_t firstByte, bool (*complete)(const std::string&))
{
    DiscardReceived();
    DoorWrite(query);
    int16_t b = WaitRemoteByte(AnswerWaitSeconds());
    if (b != firstByte) return false;
    SwallowAnswer(static_cast<uint8_t>(b), complete);
    return true;
}

} // namespace

bool AnsiAnswerComplete(const std::string& answer)
{
    CallerKeyState s;
    CallerKeysStart(s, false, 0);
    std::string keys;
    CallerKeysDecode(s, reinterpret_cast<const uint8_t*>(answer.data()), static_cast<int>(answer.size()), 0, keys);
    return s.reportCount > 0;
}

int ReportedColumn(const std::string& answer)
{
    CallerKeyState s;
    CallerKeysStart(s, false, 0);
    std::string keys;
    CallerKeysDecode(s, reinterpret_cast<const uint8_t*>(answer.data()), static_cast<int>(answer.size()), 0, keys);
    return s.reportCount > 0 ? s.reportColumn : 0;
}

bool RipAnswerComplete(const std::string& answer)
{
    static const std::string head = "RIPSCRIP";
    if (answer.size() < head.size() + 6 || answer.compare(0, head.size(), head) != 0) return false;
    for (size_t i = head.size(); i < head.size() + 6; i++)
        if (answer[i] < '0' || answer[i] > '9') return false;
    return true;
}

int16_t WaitRemoteByte(int16_t seconds)
{
    int ticksLeft = 18 * seconds;
    uint16_t mark = static_cast<uint16_t>(BiosTicks());
    for (;;) {
        TakeSysopKeys();
        if (ComIsOpen() && !ComCarrier()) Halt(0);
        if (ComIsOpen() && ComCharReady()) {
            GiveBackSysopKeys();
            return ComReadByte();
        }
        uint16_t now = static_cast<uint16_t>(BiosTicks());
        if (now != mark) {
            // Every tick that passed counts, even when the wait slept longer.
            ticksLeft -= static_cast<uint16_t>(now - mark);
            mark = now;
            if (ticksLeft <= 0) {
                GiveBackSysopKeys();
                return -1;
            }
        }
        IdleWakeAt(BiosTicksDueMs(static_cast<uint32_t>(ticksLeft)));
        PlatformIdle();
    }
}

bool DetectAnsi()
{
    if (!DoorCallerOnLine()) return true;
    if (!answers.ansiAsked) {
        answers.ansi = Query("\x1b[6n\b \b\b \b\b \b\b \b", 0x1B, AnsiAnswerComplete);
        answers.ansiAsked = true;
    }
    return answers.ansi;
}

bool DetectRip()
{
    if (!DoorCallerOnLine()) return false;
    if (!answers.ripAsked) {
        answers.rip = Query("\x1b[!\b \b\b \b\b \b", 'R', RipAnswerComplete);
        answers.ripAsked = true;
    }
    return answers.rip;
}

namespace {

bool AskUtf8()
{
    // A RIP terminal is left exactly as it is, and is never asked.
    if (!answers.ripAsked || answers.rip) return false;
    if (CallerCharsetSetting != CallerCharset::Detect) return CallerCharsetSetting == CallerCharset::Utf8;
    // Only a terminal that answered the cursor query can answer this one.
    if (!answers.ansiAsked || !answers.ansi) return false;
    DiscardReceived();
    ComSendText(Utf8Probe);
    bool utf8 = false;
    if (WaitRemoteByte(AnswerWaitSeconds()) == 0x1B)
        utf8 = ReportedColumn(SwallowAnswer(0x1B, AnsiAnswerComplete)) == 2;
    // Both readings of the character are blanked again.
    ComSendText("\r  \r");
    return utf8;
}

} // namespace

bool DetectUtf8()
{
    if (!DoorCallerOnLine()) return false;
    if (!answers.utf8Asked) {
        answers.utf8Asked = true;
        answers.utf8 = AskUtf8();
        DoorSetCallerUtf8(answers.utf8);
    }
    return answers.utf8;
}

void DetectForget()
{
    answers = Answers{};
    DoorSetCallerUtf8(false);
}
