// The line pump: the UART's hardware, run on the door's one thread. At every
// wait (the kernel step in idle.cpp) and after every full batch of output it
// reads what the line has into the receive FIFO and raises the receive
// interrupt, whose handler the interrupt controller calls right there, and
// hands the transmit buffer to the line as far as the line takes it now.
// Also the pauses while a child program owns the line, and the drains.
#include "platform/uart.h"

#include "platform/clock.h"
#include "platform/pic.h"
#include "platform/ports.h"

#include <poll.h>

namespace {

// What the line has now into the FIFO; true when it filled the FIFO's room
// (more may wait). canRead: the line's read does not block, or a poll said
// it has input.
bool ReadIntoFifo(Uart* u, bool canRead)
{
    Line* line = u->line;
    if (!canRead || u->paused || LineHungUp(line) || LineAnswersFull(line)) return false;
    int room = UartFifoSize(u) - u->rxCount;
    if (room <= 0) return false;
    uint8_t buf[RxFifoSize];
    int n = LineRead(line, buf, room);
    if (n < 0) {
        LineHangUp(line);
        return false;
    }
    for (int i = 0; i < n; ++i) u->rx[(u->rxHead + u->rxCount + i) % RxFifoSize] = buf[i];
    u->rxCount += n;
    return n == room;
}

// The receive interrupt, as long as its handler takes bytes.
void Deliver(Uart* u)
{
    while (u->rxCount > 0) {
        const int before = u->rxCount;
        if (!PicRaise(u->irq, u) || u->rxCount >= before) return;
    }
}

// A read fills the FIFO at most; the handler empties it into the driver's
// ring. Enough rounds for a burst of typing or a paste, bounded so a flood
// does not hold the step.
constexpr int ReceiveRounds = 64;

void Receive(Uart* u, bool canRead)
{
    if (!u->line) return;
    Deliver(u);
    for (int i = 0; i < ReceiveRounds && u->rxCount < UartFifoSize(u); i++) {
        if (!ReadIntoFifo(u, canRead)) break;
        Deliver(u);
        canRead = LineReadsNow(u->line);
    }
    Deliver(u);
}

// How many of the bytes waiting from head lie in one piece of the ring.
uint32_t InOnePiece(const Uart* u, uint32_t head, uint32_t tail)
{
    uint32_t offset = head & u->txMask;
    uint32_t pending = tail - head;
    return pending < u->txCapacity - offset ? pending : u->txCapacity - offset;
}

// The line takes what it takes now; a line that takes less stalls the pump
// until its wait sees room. blocking: the line's write may wait (a drain, or
// a line that cannot write without waiting, after its poll said room).
void Transmit(Uart* u, bool blocking = false)
{
    Line* line = u->line;
    if (!line) return;
    u->txStalled = false;
    if (LineOutputWaiting(line)) {
        int r = LineFlushOutput(line);
        if (r < 0) LineHangUp(line);
        if (r == 0) {
            u->txStalled = true;
            return;
        }
    }
    const bool now = LineWritesNow(line);
    for (;;) {
        uint32_t head = u->txHead;
        uint32_t tail = u->txTail;
        if (head == tail) return;
        if (LineHungUp(line)) {
            u->txHead = tail; // the peer is gone: what waits is for nobody
            return;
        }
        int piece = static_cast<int>(InOnePiece(u, head, tail));
        int written;
        if (now) {
            written = LineWriteNow(line, &u->tx[head & u->txMask], piece);
        } else if (blocking) {
            written = LineWrite(line, &u->tx[head & u->txMask], piece < LinePieceMax ? piece : LinePieceMax);
            blocking = false; // one piece per look at the line
        } else {
            written = 0;
        }
        if (written < 0) {
            LineHangUp(line);
            u->txHead = tail;
            return;
        }
        if (written == 0 || LineOutputWaiting(line)) {
            if (written > 0) u->txHead = head + written;
            u->txStalled = true;
            return;
        }
        u->txHead = head + written;
    }
}

bool Empty(const Uart* u)
{
    return u->txHead == u->txTail &&
           !(u->line && LineOutputWaiting(u->line));
}

// Waits until what was written before the call has gone to the line; with
// stallMs, gives up once the line has taken nothing for that long. Only the
// line's output is watched meanwhile: drains come before a child program
// and at the end.
bool DrainUart(Uart* u, int timeoutMs, int stallMs = 0)
{
    if (!u->line) return true;
    const int64_t deadline = MonotonicMs() + timeoutMs;
    uint32_t lastHead = u->txHead;
    int64_t movedAt = MonotonicMs();
    bool ready = false;
    for (;;) {
        Transmit(u, ready);
        if (Empty(u) || LineHungUp(u->line)) return Empty(u);
        const int64_t now = MonotonicMs();
        if (u->txHead != lastHead) {
            lastHead = u->txHead;
            movedAt = now;
        }
        const int64_t left = deadline - now;
        if (left <= 0 || (stallMs > 0 && now - movedAt >= stallMs)) return false;
        pollfd p{LineOutputFd(u->line), POLLOUT, 0};
        ready = poll(&p, 1, left < 10 ? static_cast<int>(left) : 10) > 0 && (p.revents & POLLOUT);
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) LineHangUp(u->line);
    }
}

Uart* watched[8];

} // namespace

void PumpOpenLine(Uart* u)
{
    u->tried = true;
    std::string why;
    Line* line = LineOpen(u->comPort, why);
    if (!line) {
        u->error = why;
        return;
    }
    u->error.clear();
    // The tests' memory line stands for a serial caller.
    const bool paced = line->isTty || line->mem;
    u->txCapacity = paced ? TxCapacityPaced : TxCapacityMax;
    u->txMask = u->txCapacity - 1;
    u->txBatch = u->txCapacity / 4;
    u->txStalled = false;
    u->line = line;
}

void PumpTransmit(Uart* u)
{
    Transmit(u);
    // A long output looks at the line's input too, so a caller's XOFF or
    // hang-up is seen while the door is busy sending.
    if (u->line) Receive(u, LineReadsNow(u->line));
}

void PumpCloseLine(Uart* u)
{
    if (u->line) {
        DrainUart(u, 500);
        LineClose(u->line);
        u->line = nullptr;
    }
    u->tried = false;
    u->error.clear();
    u->rxCount = 0;
    u->rxHead = 0;
    u->txHead = u->txTail;
    u->txStalled = false;
    u->paused = false;
}

int PumpWatch(pollfd* fds, int max)
{
    int n = 0;
    for (Uart* u : uarts) {
        if (!u || !u->line || n >= max || n >= static_cast<int>(sizeof watched / sizeof watched[0])) continue;
        Line* line = u->line;
        if (LineHungUp(line) || u->paused) continue;
        short events = 0;
        // Input while the FIFO has room and the handler can take it.
        if (!PicInterruptsDisabled() && u->rxCount < UartFifoSize(u) && !LineAnswersFull(line))
            events |= POLLIN | POLLRDHUP;
        if (!Empty(u)) events |= POLLOUT;
        if (!events) continue;
        const int in = LineInputFd(line), out = LineOutputFd(line);
        watched[n] = u;
        if ((events & POLLOUT) && out != in) {
            // Two descriptors: the output one gets its own entry.
            fds[n++] = pollfd{in, static_cast<short>(events & ~POLLOUT), 0};
            if (n >= max) break;
            watched[n] = u;
            fds[n++] = pollfd{out, POLLOUT, 0};
        } else {
            fds[n++] = pollfd{in, events, 0};
        }
    }
    return n;
}

int PumpWatchTimeoutMs()
{
    for (Uart* u : uarts)
        if (u && u->line && !u->paused && LineHasModemLines(u->line)) return 100; // DCD and CTS are polled
    return -1;
}

void PumpStep(const pollfd* fds, int count)
{
    for (Uart* u : uarts) {
        if (!u || !u->line) continue;
        bool input = false, room = false, gone = false;
        for (int i = 0; i < count; i++) {
            if (watched[i] != u) continue;
            if (fds[i].revents & POLLIN) input = true;
            if (fds[i].revents & POLLOUT) room = true;
            if ((fds[i].revents & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP)) && !(fds[i].revents & POLLIN))
                gone = true;
        }
        if (gone) LineHangUp(u->line);
        LineRefreshModem(u->line);
        if (!u->paused) {
            Receive(u, input);
            // Output, and the answers a telnet read left.
            if (!Empty(u)) Transmit(u, room);
        }
    }
}

void PortsPauseReceive()
{
    for (Uart* u : uarts) {
        if (!u || !u->line) continue;
        DrainUart(u, 5000); // what the door sent comes before the child's output
        u->paused = true;
    }
}

void PortsResumeReceive()
{
    for (Uart* u : uarts) {
        if (!u || !u->line || !u->paused) continue;
        LineReapplyModes(u->line);
        u->paused = false;
    }
}

void PortsDropReceived(int comPort)
{
    if (comPort < 1 || comPort > 4 || !uarts[comPort - 1]) return;
    uarts[comPort - 1]->rxCount = 0;
}

bool PortsLineFailed(uint16_t base, std::string& why)
{
    Uart* u = UartAt(base);
    if (!u) return false;
    PumpEnsureLine(u);
    if (u->line) return false;
    why = u->error;
    return true;
}

void PortsFlushOutput()
{
    for (Uart* u : uarts)
        if (u && u->line && !u->paused) Transmit(u);
}

constexpr int EndStallMs = 500;

void PortsEndOfProgram()
{
    int64_t deadline = MonotonicMs() + 3000;
    for (Uart* u : uarts) {
        if (!u || !u->line) continue;
        int left = static_cast<int>(deadline - MonotonicMs());
        // A caller who takes nothing (a stalled socket) does not hold the end.
        if (left > 0 && LineCarrier(u->line)) DrainUart(u, left, EndStallMs);
    }
    LineRestoreAll();
}

bool PortsDrainOutput(int timeoutMs)
{
    bool all = true;
    for (Uart* u : uarts)
        if (u && u->line) all = DrainUart(u, timeoutMs) && all;
    return all;
}

void PortsLineRebound(int comPort)
{
    if (comPort < 1 || comPort > 4 || !uarts[comPort - 1]) return;
    PumpCloseLine(uarts[comPort - 1]);
}

bool PumpDeliverWaiting()
{
    bool ran = false;
    for (Uart* u : uarts) {
        if (!u || !u->line || u->rxCount == 0) continue;
        const int before = u->rxCount;
        Deliver(u);
        ran = ran || u->rxCount < before;
    }
    return ran;
}
