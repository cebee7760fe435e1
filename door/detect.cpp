// Caller terminal detection: the ANSI cursor-position query and the RIPscrip
// version query, each answered automatically by a capable terminal.
#include "door/detect.h"

#include "door/console.h"
#include "door/serial.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/idle.h"

namespace {

void DiscardReceived() {
    while (ComCarrier() && ComCharReady()) ComReadByte();
}

int16_t AnswerWaitSeconds() { return DoorSession.BaudRate < 2400 ? 6 : 3; }

// The rest of an answer is swallowed so it is not taken for typed keys.
void SwallowAnswer() {
    while (ComCarrier() && WaitRemoteByte(1) != -1) {}
}

bool Query(const std::string& query, uint8_t firstByte) {
    DiscardReceived();
    DoorWrite(query);
    if (WaitRemoteByte(AnswerWaitSeconds()) != firstByte) return false;
    SwallowAnswer();
    return true;
}

}  // namespace

int16_t WaitRemoteByte(int16_t seconds) {
    int ticksLeft = 18 * seconds;
    uint16_t mark = static_cast<uint16_t>(BiosTicks());
    for (;;) {
        if (ComIsOpen() && !ComCarrier()) Halt(0);
        if (ComIsOpen() && ComCharReady()) return ComReadByte();
        uint16_t now = static_cast<uint16_t>(BiosTicks());
        if (now != mark) {
            // Every tick that passed counts, even when the wait slept longer.
            ticksLeft -= static_cast<uint16_t>(now - mark);
            mark = now;
            if (ticksLeft <= 0) return -1;
        }
        PlatformIdle();
    }
}

bool DetectAnsi() {
    if (!DoorCallerOnLine()) return true;
    return Query("\x1b[6n\b \b\b \b\b \b\b \b", 0x1B);
}

bool DetectRip() {
    if (!DoorCallerOnLine()) return false;
    return Query("\x1b[!\b \b\b \b\b \b", 'R');
}
