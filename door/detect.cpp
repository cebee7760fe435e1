// Caller terminal detection: the ANSI cursor-position query and the RIPscrip
// version query, each answered automatically by a capable terminal, and the
// UTF-8 test that follows an ANSI answer. Each is asked once per call.
#include "door/detect.h"

#include "door/callerkeys.h"
#include "door/console.h"
#include "door/serial.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/line.h"

#include <algorithm>
#include <functional>

CallerCharset CallerCharsetSetting = CallerCharset::Detect;
const char* const Utf8Probe = "\r\xc3\xa9\x1b[6n";
const char* const SizeProbe = "\x1b[999;999H\x1b[6n";
const char* const CursorQuery = "\x1b[6n";

namespace {

struct Answers {
    bool ansiAsked = false, ansi = false;
    bool ripAsked = false, rip = false;
    bool utf8Asked = false, utf8 = false;
    // Where the cursor stood after the RIP query (0: not known), and the
    // caller's size as the terminal reported it.
    int row = 0, column = 0;
    int rows = 0, cols = 0;
    bool sizeChecked = false;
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
// F6, F7 and Home do their work. Typed keys, F10 and Alt+D stay queued for
// after the wait (a chat or a shell does not start in the middle of a query).
void TakeSysopKeys()
{
    KbdReadTerminal();
    KeyEvent e;
    for (int i = 0; EventPeek(KeySource::Sysop, i, e);) {
        if (e.key != 0 || e.scan == ScanF10 || e.scan == ScanAltD) {
            i++;
            continue;
        }
        EventTake(KeySource::Sysop, e, i);
        SysopAction(e.scan);
    }
}

// What ends the door while it waits for an answer: a caller gone before the
// door has shown anything ends it without a message; SIGTERM as anywhere.
void QuietEndCheck()
{
    if (DoorEndDue(EndOnSignal | EndOnCarrier) != DoorEnd::None) Halt(0);
}

// The next byte within ms milliseconds, or -1.
int16_t WaitRemoteMs(int64_t ms)
{
    const int64_t deadline = MonotonicMs() + ms;
    for (;;) {
        TakeSysopKeys();
        QuietEndCheck();
        if (ComIsOpen() && ComCharReady()) return ComReadByte();
        if (MonotonicMs() >= deadline) return -1;
        IdleWakeAt(deadline);
        PlatformIdle();
    }
}

// The rest of an answer is swallowed so it is not taken for typed keys. A
// complete answer needs only a short quiet wait for stray bytes after it.
std::string SwallowAnswer(uint8_t first, const std::function<bool(const std::string&)>& complete)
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
    return answer;
}

bool Query(const std::string& query, uint8_t firstByte, const std::function<bool(const std::string&)>& complete)
{
    DiscardReceived();
    DoorWrite(query);
    int16_t b = WaitRemoteByte(AnswerWaitSeconds());
    if (b != firstByte) return false;
    SwallowAnswer(static_cast<uint8_t>(b), complete);
    return true;
}

// The cursor reports in a text, in order, as (row, column).
std::vector<std::pair<int, int>> Reports(const std::string& answer)
{
    CallerKeyState s;
    CallerKeysStart(s, false, 0);
    std::vector<std::pair<int, int>> reports;
    std::string keys;
    for (char c : answer) {
        const uint8_t b = static_cast<uint8_t>(c);
        const uint32_t before = s.reportCount;
        CallerKeysDecode(s, &b, 1, 0, keys);
        if (s.reportCount != before) reports.emplace_back(s.reportRow, s.reportColumn);
    }
    return reports;
}

void NotePosition(const std::string& answer)
{
    auto reports = Reports(answer);
    if (reports.empty()) return;
    answers.row = reports.back().first;
    answers.column = reports.back().second;
}

// A terminal that answered the cursor query is asked it again right after
// the RIP query. Terminals answer in order, so a cursor report coming first
// says at once that this is no RIP terminal. Its ESC also ends the RIP
// query, which a VT-style terminal keeps open ("!" and the blanks are
// intermediate bytes there), so that the next probe is read as sent.
bool AskRip()
{
    const std::string query = "\x1b[!\b \b\b \b\b \b";
    if (!answers.ansi) return Query(query, 'R', RipAnswerComplete);
    DiscardReceived();
    DoorWrite(query);
    ComSendText(CursorQuery);
    int16_t b = WaitRemoteByte(AnswerWaitSeconds());
    if (b == 'R') {
        NotePosition(SwallowAnswer('R', RipThenReportComplete).substr(1));
        return true;
    }
    if (b == 0x1B) NotePosition(SwallowAnswer(0x1B, AnsiAnswerComplete));
    return false;
}

} // namespace

bool RipThenReportComplete(const std::string& answer)
{
    constexpr size_t ripLength = 14; // "RIPSCRIP" and six digits
    return answer.size() > ripLength && RipAnswerComplete(answer.substr(0, ripLength)) &&
           AnsiAnswerComplete(answer.substr(ripLength));
}

std::vector<std::pair<int, int>> CursorReports(const std::string& answer)
{
    return Reports(answer);
}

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
        QuietEndCheck();
        if (ComIsOpen() && ComCharReady()) return ComReadByte();
        uint16_t now = static_cast<uint16_t>(BiosTicks());
        if (now != mark) {
            // Every tick that passed counts, even when the wait slept longer.
            ticksLeft -= static_cast<uint16_t>(now - mark);
            mark = now;
            if (ticksLeft <= 0) return -1;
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
        answers.rip = AskRip();
        answers.ripAsked = true;
        // A RIP terminal gets the door's bytes exactly as they are.
        if (answers.rip) DoorSetCallerPcScreen(false);
    }
    return answers.rip;
}

namespace {

// The UTF-8 test and the size query in one sending, answered by two cursor
// reports in order: the column after one two-byte character (2 on a UTF-8
// terminal, 3 on a single-byte one), then the far corner the cursor was
// sent to. The cursor goes back where it was, the probe's character blanked.
bool AskUtf8AndSize()
{
    // A RIP terminal is left exactly as it is, and is never asked.
    if (!answers.ripAsked || answers.rip) return false;
    const bool decided = CallerCharsetSetting != CallerCharset::Detect;
    const bool settingSaysUtf8 = CallerCharsetSetting == CallerCharset::Utf8;
    // Only a terminal that answered the cursor query can answer these.
    if (!answers.ansiAsked || !answers.ansi) return decided && settingSaysUtf8;
    int cols = 0, rows = 0;
    const bool askSize = !LineCallerWindow(DoorSession.ComPort, cols, rows);
    if (decided && !askSize) return settingSaysUtf8;

    std::string probe = decided ? "" : Utf8Probe;
    if (askSize) probe += SizeProbe;
    const size_t wanted = (decided ? 0 : 1) + (askSize ? 1 : 0);
    DiscardReceived();
    ComSendText(probe);
    std::vector<std::pair<int, int>> reports;
    if (WaitRemoteByte(AnswerWaitSeconds()) == 0x1B)
        reports = Reports(SwallowAnswer(0x1B, [wanted](const std::string& a) { return Reports(a).size() >= wanted; }));
    bool utf8 = settingSaysUtf8;
    if (!decided) utf8 = !reports.empty() && reports[0].second == 2;
    // A corner where the cursor already stood is no size: the terminal did
    // not move the cursor, or answers every query alike.
    const std::pair<int, int> before = decided || reports.empty() ? std::make_pair(answers.row, answers.column) : reports[0];
    if (askSize && reports.size() == wanted && reports.back() != before) {
        answers.rows = reports.back().first;
        answers.cols = reports.back().second;
    }
    std::string back;
    int row = !decided && !reports.empty() ? reports[0].first : answers.row;
    if (askSize && row > 0)
        back = "\x1b[" + std::to_string(row) + ";" + std::to_string(decided ? std::max(answers.column, 1) : 1) + "H";
    // Both readings of the character are blanked again.
    if (!decided) back += "\r  \r";
    ComSendText(back);
    return utf8;
}

} // namespace

bool DetectUtf8()
{
    if (!DoorCallerOnLine()) return false;
    if (!answers.utf8Asked) {
        answers.utf8Asked = true;
        answers.utf8 = AskUtf8AndSize();
        DoorSetCallerUtf8(answers.utf8);
    }
    return answers.utf8;
}

bool DetectCallerSize(int& cols, int& rows)
{
    if (DoorCallerOnLine() && LineCallerWindow(DoorSession.ComPort, cols, rows)) return true;
    cols = answers.cols;
    rows = answers.rows;
    return cols > 0 && rows > 0;
}

void DoorCheckCallerSize()
{
    if (answers.sizeChecked || answers.rip || !DoorCallerOnLine()) return;
    answers.sizeChecked = true;
    int cols = 0, rows = 0;
    if (!DetectCallerSize(cols, rows) || (cols >= MinCallerCols && rows >= MinCallerRows)) return;
    DoorWrite(CallerSizeLine(cols, rows) + "\r\n");
    DoorReadKey();
}

std::string CallerSizeLine(int cols, int rows)
{
    return "Marqueline needs 80x24; yours is " + std::to_string(cols) + "x" + std::to_string(rows) + ". Press a key.";
}

void DetectForget()
{
    answers = Answers{};
    DoorSetCallerUtf8(false);
    DoorSetCallerPcScreen(true);
}
