#include "door/console.h"

#include "door/ansi.h"
#include "door/callerkeys.h"
#include "door/callerscreen.h"
#include "door/chat.h"
#include "door/serial.h"
#include "door/screenwriter.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/exec.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/screen.h"

#include <algorithm>

bool ChatActive = false;
bool DoorCallerUtf8 = false;
bool DoorCallerPcScreen = true;

namespace {

constexpr int32_t IdleSpanSeconds = 60;
constexpr int IdleSpansToEnd = 3;

CallerTextState callerText;
CallerScreenState callerScreen;

// screenDone: the text went through the caller's screen rules already (a
// block gathered with them).
void SendRemote(const std::string& text, bool screenDone = false)
{
    if (!DoorRemote()) return;
    const std::string* bytes = &text;
    std::string fixed, utf8;
    if (DoorCallerPcScreen && !screenDone && CallerScreenFix(callerScreen, *bytes, fixed)) bytes = &fixed;
    if (DoorCallerUtf8) {
        CallerTextToUtf8(callerText, *bytes, utf8);
        bytes = &utf8;
    }
    ComSendText(*bytes);
}

// The caller's keys, decoded from the line's bytes as they are read, wait
// in the caller's share of the one key queue.
CallerKeyState callerKeys;

// What the decoder gave (an extended key as 0 and its scan code) to the queue.
void QueueCallerKeys(const std::string& keys)
{
    for (size_t i = 0; i < keys.size(); i++) {
        const uint8_t key = static_cast<uint8_t>(keys[i]);
        const uint8_t scan = key == 0 && i + 1 < keys.size() ? static_cast<uint8_t>(keys[++i]) : 0;
        EventPush(KeySource::Caller, key, scan);
    }
}

// Every byte waiting on the line goes through the decoder while the queue
// has room (else the bytes wait in the driver, and the line holds the rest);
// a sequence whose quiet time has passed is settled. A caller's byte can
// only come from an open port.
constexpr int ChunkBytes = 64;
void PumpCallerBytes()
{
    if (!DoorCallerOnLine()) return;
    callerKeys.utf8 = DoorCallerUtf8;
    callerKeys.quietMs = CallerKeysQuietMs(DoorSession.BaudRate);
    uint8_t bytes[ChunkBytes];
    std::string keys;
    const int64_t now = MonotonicMs();
    while (EventRoom(KeySource::Caller) >= 2 * ChunkBytes + 2 && ComCharReady()) {
        int count = 0;
        while (count < ChunkBytes && ComCharReady()) bytes[count++] = static_cast<uint8_t>(ComReadByte());
        CallerKeysDecode(callerKeys, bytes, count, now, keys);
        QueueCallerKeys(keys);
        keys.clear();
    }
    CallerKeysExpire(callerKeys, now, keys);
    QueueCallerKeys(keys);
}

bool CallerKeyQueued()
{
    return EventCount(KeySource::Caller) > 0;
}

// The idle wait ends by the moment a pending sequence is to be settled.
void WakeForCallerSequence()
{
    int64_t deadline = CallerKeysDeadline(callerKeys);
    if (deadline >= 0) IdleWakeAt(deadline + 1);
}

// Whoever waits after asking is woken to settle a pending sequence.
bool CallerKeyWaiting()
{
    PumpCallerBytes();
    if (CallerKeyQueued()) return true;
    WakeForCallerSequence();
    return false;
}

// An unfinished sequence is settled first (a lone ESC becomes ESC after its
// quiet time): nobody asks whether a key is waiting and misses it. The wait
// has a bound of its own, so endless parameters cannot hold it.
bool CallerKeyWaitingSettled()
{
    if (CallerKeyWaiting() || !CallerKeysPending(callerKeys)) return CallerKeyQueued();
    const int64_t end = MonotonicMs() + 4 * callerKeys.quietMs;
    while (!CallerKeyWaiting() && CallerKeysPending(callerKeys) && MonotonicMs() <= end) {
        IdleWakeAt(std::min(CallerKeysDeadline(callerKeys) + 1, end + 1));
        PlatformIdle();
    }
    return CallerKeyQueued();
}

// The next decoded key; 0 stands for an extended key, whose scan code is
// taken with it.
uint8_t TakeCallerKey()
{
    KeyEvent e;
    return EventTake(KeySource::Caller, e) ? e.key : 0;
}

bool CarrierLost()
{
    return DoorCallerOnLine() && !ComCarrier();
}

// A send that waits on the caller ends the door as a key wait does: the
// sysop's F9, the caller's time, or a line that has taken nothing for as long
// as the inactivity limit lets a caller be silent. Once the door is ending
// only F9 is looked at.
int64_t SendWaitLimit(int32_t stalledSince)
{
    constexpr int32_t InactiveSeconds = IdleSpansToEnd * (IdleSpanSeconds + 1);
    if (ExitEnding()) {
        DoorEndCheck(EndOnSysopKey);
        return -1;
    }
    DoorEndCheck(EndOnSysopKey | EndOnTime);
    if (DosSecondsSince(stalledSince) >= InactiveSeconds) DoorEndFor(DoorEnd::Inactive);
    int64_t due = DosSecondsDueMs(stalledSince, InactiveSeconds);
    int64_t out = TimeRunsOutMs();
    return out >= 0 && out < due ? out : due;
}

[[maybe_unused]] const bool sendWaitLimited = (ComSendWaitLimit = SendWaitLimit, true);

// A long output (a screen file) may never have to wait, so between writes
// it looks at what would end the door at its next wait: a hang-up, SIGTERM,
// the sysop's F9. Every few KiB; the carrier at every look (output to nobody
// costs nothing, so a door whose caller hung up would otherwise race through
// a long text), the rest a few times a second at most.
constexpr size_t EndCheckBytes = 4096;
constexpr int64_t EndCheckMs = 50;
size_t bytesSinceEndCheck = 0;
int64_t nextEndCheckMs = 0;

// While a program runs on the line, the watch records what would end the
// door (the program is told to end); the door ends after it.
bool ProgramEndCheck()
{
    const DoorEnd why = DoorEndDue(EndOnSysopKey | EndOnTime);
    if (why != DoorEnd::None) DoorEnding = why;
    return DoorEnding != DoorEnd::None;
}

void CheckEndDuringOutput()
{
    bytesSinceEndCheck = 0;
    if (ExitEnding()) return;
    DoorEndCheck(EndOnCarrier);
    int64_t now = MonotonicMs();
    if (now < nextEndCheckMs && !ExitHaltAsked()) return;
    nextEndCheckMs = now + EndCheckMs;
    DoorEndCheck(EndOnSignal | EndOnSysopKey);
}

} // namespace

DoorEnd DoorEnding = DoorEnd::None;

DoorEnd DoorEndDue(unsigned watch)
{
    if ((watch & EndOnSignal) && ExitHaltAsked()) return DoorEnd::Signal;
    if ((watch & EndOnCarrier) && CarrierLost()) return DoorEnd::Carrier;
    if ((watch & EndOnTime) && MinutesLeft() < 1) return DoorEnd::TimeUp;
    // F9 is taken from among the sysop's keys; the others stay, in order.
    if ((watch & EndOnSysopKey) && KbdTakeScan(ScanF9)) return DoorEnd::SysopKey;
    return DoorEnd::None;
}

void DoorEndCheck(unsigned watch)
{
    const DoorEnd why = DoorEndDue(watch);
    if (why != DoorEnd::None) DoorEndFor(why);
}

void DoorEndFor(DoorEnd why)
{
    DoorEnding = why;
    switch (why) {
    case DoorEnd::Carrier: DoorEndWithMessage("Loss of Carrier Detected!  Returning to BBS!", 0);
    case DoorEnd::TimeUp: DoorEndWithMessage("Sorry, your time has expired!", 1000);
    case DoorEnd::Inactive: DoorEndWithMessage("Keyboard input time has expired!", 1000);
    case DoorEnd::None:
    case DoorEnd::Signal:
    case DoorEnd::SysopKey: break;
    }
    Halt(0);
}

const DosExecWatch* DoorProgramWatch()
{
    static DosExecWatch watch;
    watch.fd = KbdInputFd();
    watch.dueMs = TimeRunsOutMs;
    watch.check = ProgramEndCheck;
    DoorEnding = DoorEnd::None;
    return &watch;
}

bool DoorProgramEnded()
{
    return DoorEnding != DoorEnd::None;
}

void DoorEndAfterProgram()
{
    DoorEndFor(DoorEnding);
}

bool DoorCallerOnLine()
{
    return DoorSession.BaudRate != 0 && ComIsOpen();
}

bool DoorRemote()
{
    return DoorCallerOnLine();
}

namespace {

// Each attribute's colour sequence, made when first used.
std::string colourSequences[256];

// Output counted towards the next look for the end of the door; a block's
// bytes go to the driver first, so what was written goes before anything
// that ends the door.
void Written(DoorBlock* block, size_t count)
{
    bytesSinceEndCheck += count;
    if (bytesSinceEndCheck >= EndCheckBytes) {
        if (block) DoorSendBlock(*block);
        CheckEndDuringOutput();
    }
}

void Write(const std::string& text)
{
    if (text.empty()) return;
    LocalAnsiWrite(text);
    SendRemote(text);
    Written(nullptr, text.size());
}

[[gnu::noinline]] const std::string& MakeColourSequence(uint8_t attr)
{
    return colourSequences[attr] = AttrToAnsi(attr);
}

// The sequence of an attribute, made when first used.
inline const std::string& ColourSequence(uint8_t attr)
{
    const std::string& sequence = colourSequences[attr];
    return sequence.empty() ? MakeColourSequence(attr) : sequence;
}

void Colour(int foreground, int background)
{
    if (!DoorSession.AnsiGraphics) return;
    uint8_t attr = static_cast<uint8_t>(foreground | (background << 4));
    const std::string& sequence = ColourSequence(attr);
    LocalAnsiColour(attr, sequence);
    SendRemote(sequence);
}

const std::string lineEnd = "\r\n";
// What a line end sends with ANSI graphics when the colour to restore is
// attr: colour 7 on 0, CR LF, attr's colour. Made when first used.
std::string colourLineEnds[256];

[[gnu::noinline]] const std::string& MakeColourLineEnd(uint8_t attr)
{
    return colourLineEnds[attr] = ColourSequence(0x07) + lineEnd + ColourSequence(attr);
}

// The caller's line end with ANSI graphics when the colour to restore is
// attr: colour 7 on 0, CR LF, attr's colour, in one piece.
inline const std::string& ColourLineEnd(uint8_t attr)
{
    const std::string& bytes = colourLineEnds[attr];
    return bytes.empty() ? MakeColourLineEnd(attr) : bytes;
}

// CR LF in colour 7 on 0, the colour then restored, the caller's bytes in
// one piece. It counts as output: a text of empty lines is looked through
// for the end of the door too.
void LineEnd()
{
    if (!DoorSession.AnsiGraphics) {
        LocalAnsiWrite(lineEnd);
        SendRemote(lineEnd);
    } else {
        uint8_t attr = TextAttr;
        LocalAnsiColour(0x07, ColourSequence(0x07));
        LocalAnsiWrite(lineEnd);
        LocalAnsiColour(attr, ColourSequence(attr));
        SendRemote(ColourLineEnd(attr));
    }
    Written(nullptr, lineEnd.size());
}

} // namespace

void DoorWrite(const std::string& text)
{
    Write(text);
}

void DoorWriteLn(const std::string& text)
{
    Write(text);
    LineEnd();
}

void DoorStartBlock(DoorBlock& block)
{
    block.bytes.clear();
    block.remote = DoorRemote();
    if (block.remote) block.bytes.reserve(2 * EndCheckBytes);
}

void DoorWriteFileLine(DoorBlock& block, std::string_view line)
{
    const bool colour = DoorSession.AnsiGraphics;
    LocalAnsiFileLine(line.data(), line.size(), colour);
    if (block.remote) {
        // The line end put back the colour the line left.
        const std::string& end = colour ? ColourLineEnd(TextAttr) : lineEnd;
        if (DoorCallerPcScreen) {
            CallerScreenAppend(callerScreen, line, block.bytes);
            if (colour) {
                block.bytes.append(end);
                CallerScreenIdle(callerScreen);
            } else {
                CallerScreenAppend(callerScreen, end, block.bytes);
            }
        } else {
            block.bytes.append(line);
            block.bytes.append(end);
        }
    }
    Written(&block, line.size() + lineEnd.size());
}

void DoorSendBlock(DoorBlock& block)
{
    if (block.bytes.empty()) return;
    // A send that waits may end the door, which writes again: the block is
    // taken first. Both strings keep their room for the pieces to come.
    block.bytes.swap(block.sending);
    block.bytes.clear();
    SendRemote(block.sending, true);
    block.sending.clear();
}

void DoorBell()
{
    if (DoorRemote())
        SendRemote("\x07");
    else
        LocalAnsiWrite("\x07");
}

void DoorSendRemote(const std::string& text)
{
    uint8_t attr = TextAttr;
    DoorColor(7, 0);
    SendRemote(text + "\r\n");
    DoorColor(attr & 0x0F, attr >> 4);
}

void DoorColor(int foreground, int background)
{
    Colour(foreground, background);
}

int DoorForeground()
{
    return TextAttr & 0x0F;
}
int DoorBackground()
{
    return TextAttr >> 4;
}

void DoorClrScr()
{
    DoorWrite(DoorSession.AnsiGraphics ? "\x1b[2J" : "\x0c");
    DrawStatusLine(false);
}

void DoorGotoXY(int column, int row)
{
    if (!DoorSession.AnsiGraphics) return;
    DoorWrite("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

bool DoorKeyPressed()
{
    return KbdKeyWaiting() || CallerKeyWaitingSettled();
}

bool DoorCallerKeyReady()
{
    return CallerKeyWaiting();
}

uint8_t DoorReadCallerKey()
{
    return CallerKeyWaiting() ? TakeCallerKey() : 0;
}

void DoorSetCallerPcScreen(bool on)
{
    DoorCallerPcScreen = on;
    callerScreen = CallerScreenState{};
}

void DoorSetCallerUtf8(bool utf8)
{
    DoorCallerUtf8 = utf8;
    callerText = CallerTextState{};
}

void DoorForgetCallerKeys()
{
    CallerKeysStart(callerKeys, DoorCallerUtf8, CallerKeysQuietMs(DoorSession.BaudRate));
    EventClear(KeySource::Caller);
}

std::string AttrToAnsi(uint8_t attribute)
{
    static const char* const foregroundCode[8] = {";30", ";34", ";32", ";36", ";31", ";35", ";33", ";37"};
    static const char* const backgroundCode[8] = {";40", ";44", ";42", ";46", ";41", ";45", ";43", ";47"};
    std::string sequence = "\x1b[0";
    if (attribute & 0x80) sequence += ";5";
    if (attribute & 0x08) sequence += ";1";
    sequence += foregroundCode[attribute & 0x07];
    sequence += backgroundCode[(attribute >> 4) & 0x07];
    sequence += 'm';
    return sequence;
}

uint8_t SysopKey()
{
    uint8_t key = KbdReadKey();
    if (key != 0) return key;
    SysopAction(KbdReadKey());
    return 0;
}

void SysopAction(uint8_t scan)
{
    switch (scan) {
    case ScanAltD: DosShell(); break;
    case ScanF6:
        DoorSession.TimeLimit = static_cast<int16_t>(DoorSession.TimeLimit - 5);
        DrawStatusLine(false);
        break;
    case ScanF7:
        DoorSession.TimeLimit = static_cast<int16_t>(DoorSession.TimeLimit + 5);
        DrawStatusLine(false);
        break;
    case ScanF9: Halt(0);
    case ScanF10:
        if (!ChatActive) SysopChat();
        break;
    case ScanHome:
        StatusHelpView = !StatusHelpView;
        DrawStatusLine(true);
        break;
    default: break;
    }
}

void DoorDropWaitingKeys()
{
    if (!DoorKeyPressed()) return;
    // As DoorReadKey would take each key, with the status line drawn once.
    DrawStatusLine(false);
    do {
        DoorEndCheck(EndOnCarrier);
        if (!KbdKeyWaiting())
            TakeCallerKey();
        else if (SysopKey() == 0)
            DoorReadKey(); // a sysop key acted: DoorReadKey goes on to the next key
    } while (DoorKeyPressed());
}

uint8_t UpperKey(uint8_t key)
{
    return static_cast<uint8_t>(AsciiUpper(static_cast<char>(key)));
}

void LocalGoto(int column, int row)
{
    WriterGoto(column, row);
}

void LocalAt(int column, int row, uint8_t attr, const std::string& text)
{
    WriterGoto(column, row);
    WriterText(text, attr);
}

uint8_t DoorReadKey()
{
    // What was written for the caller (an echo) goes before the status line
    // is drawn: the wait would send it only after.
    PortsFlushOutput();
    for (;;) {
        int32_t mark = DosSecondsNow();
        DrawStatusLine(false);
        int idleCount = 0;
        DoorEndCheck(EndOnCarrier);

        // Wait for a key; the carrier is watched on every pass so a hang-up
        // ends the door at once rather than at the next key. The sysop's
        // keys, F9 among them, act in the order typed.
        while (!KbdKeyWaiting() && !CallerKeyWaiting()) {
            if (DosSecondsSince(mark) > IdleSpanSeconds) {
                DrawStatusLine(false);
                mark = DosSecondsNow();
                if (++idleCount >= IdleSpansToEnd) DoorEndFor(DoorEnd::Inactive);
            }
            DoorEndCheck(EndOnSignal | EndOnCarrier | EndOnTime);
            // Asleep until a key, a hang-up, the end of the span or of the time.
            IdleWakeAt(DosSecondsDueMs(mark, IdleSpanSeconds + 1));
            IdleWakeAt(TimeRunsOutMs());
            PlatformIdle();
        }

        if (KbdKeyWaiting()) {
            uint8_t key = SysopKey();
            if (key != 0) return key;
            continue;
        }
        // A caller's extended key is ignored as the sysop's are.
        uint8_t key = TakeCallerKey();
        if (key != 0) return key;
    }
}

void DoorEndWithMessage(const std::string& message, int pauseMs)
{
    // From here no wait ends the door again and sends give up sooner.
    ExitBeginEnding();
    DoorGotoXY(1, 23);
    DoorColor(14, 0);
    DoorWriteLn("");
    DoorWriteLn(message);
    if (pauseMs > 0) Delay(pauseMs);
    Halt(0);
}
