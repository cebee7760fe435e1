// The line pump: two threads per open line stand for the UART's hardware.
// The receiver fills the UART's FIFO from the line and raises its interrupt;
// the transmitter hands the batched THR bytes to the line. Also the pauses
// while a child program owns the line, and the drains.
#include "platform/uart.h"

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/pic.h"

#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

bool hookInstalled = false;

void Signal(int fd)
{
    if (fd < 0) return;
    uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) { /* counter full: already signalled */
    }
}

void Consume(int fd)
{
    uint64_t value;
    if (read(fd, &value, sizeof value) < 0) { /* nothing signalled */
    }
}

void BlockAllSignals(sigset_t* old)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, old);
}

void ReadIntoFifo(Uart* u, Line* line)
{
    std::lock_guard<std::mutex> g(u->rxLock);
    if (u->paused) return;
    int room = UartFifoSize(u) - u->rxCount;
    if (room <= 0) return;
    uint8_t buf[RxFifoSize];
    int n = LineRead(line, buf, room);
    if (n < 0) {
        LineHangUp(line);
        return;
    }
    for (int i = 0; i < n; ++i) u->rx[(u->rxHead + u->rxCount + i) % RxFifoSize] = buf[i];
    u->rxCount += n;
}

// While the main flow sleeps in PlatformIdle it reads the line and runs the
// receive interrupt itself (a PC runs it on its one CPU anyway): a key then
// reaches the door without a thread between. Meanwhile the receiver leaves
// the line's input alone (parked); it takes it back as the flow wakes, so it
// watches for XOFF, hang-ups and typed-ahead keys while the flow is busy.
// Both read only lines whose reads never block, each read under rxLock.
//
// Parked first, then looked again: a flow that stopped watching meanwhile is
// seen here, or sees the parking and wakes the receiver.
bool ReceiverParks(Uart* u)
{
    if (!u->rxFlowWatching.load()) {
        u->rxParked.store(false);
        return false;
    }
    u->rxParked.store(true);
    if (u->rxFlowWatching.load()) return true;
    u->rxParked.store(false);
    return false;
}

void ReceiverThread(Uart* u, Line* line, unsigned generation)
{
    bool stuck = false;
    while (u->generation == generation) {
        // Telnet answers a read left (the flow's reads leave them here).
        if (LineAnswersWaiting(line) && !LineSendAnswers(line)) LineHangUp(line);
        int before = u->rxCount;
        if (before > 0 && PicRaise(u->irq, u)) {
            PlatformWake();
            if (u->rxCount < before) continue;
            stuck = true; // the handler took nothing: do not call it in a loop
        }
        bool wantRead = !ReceiverParks(u) && !u->paused && !LineHungUp(line) && u->rxCount < UartFifoSize(u) &&
                        !LineAnswersFull(line);
        pollfd fds[2];
        int count = 0;
        fds[count++] = pollfd{u->rxWake, POLLIN, 0};
        if (wantRead) fds[count++] = pollfd{LineInputFd(line), POLLIN | POLLRDHUP, 0};
        int timeout = -1;
        if (LineHasModemLines(line) && !u->paused) timeout = 100; // DCD and CTS are polled
        if (stuck) timeout = 20;
        stuck = false;
        int ready = poll(fds, count, timeout);
        if (u->generation != generation) break;
        if (ready > 0 && (fds[0].revents & POLLIN)) Consume(u->rxWake);
        // The flow began watching meanwhile: it reads, the receiver parks.
        if (ready > 0 && count > 1 && fds[1].revents && !u->rxFlowWatching.load()) {
            if (fds[1].revents & POLLIN)
                ReadIntoFifo(u, line);
            else
                LineHangUp(line);
        }
        if (LineRefreshModem(line)) PlatformWake();
    }
    u->threadsRunning--;
}

Uart* watchedUarts[4];

// Before the flow sleeps: the lines it reads itself.
int WatchLines(pollfd* fds, int max)
{
    const bool handlerCanRun = !PicInterruptsDisabled();
    int n = 0;
    for (Uart* u : uarts) {
        if (!u || !u->line) continue;
        Line* line = u->line;
        if (!handlerCanRun || n >= max || u->paused || LineHungUp(line) || u->rxCount >= UartFifoSize(u) ||
            !LineReadsNow(line) || LineAnswersFull(line))
            continue;
        u->rxFlowWatching.store(true);
        watchedUarts[n] = u;
        fds[n++] = pollfd{LineInputFd(line), POLLIN | POLLRDHUP, 0};
    }
    return n;
}

// After it woke: the receive step for what came.
void WatchDone(const pollfd* fds, int count)
{
    for (int i = 0; i < count; i++) {
        Uart* u = watchedUarts[i];
        if (fds[i].revents & POLLIN)
            ReadIntoFifo(u, u->line);
        else if (fds[i].revents)
            LineHangUp(u->line);
        if (u->rxCount > 0) PicRaise(u->irq, u);
        // The receiver's again; it also sends the answers a telnet read left,
        // as its writes may block.
        u->rxFlowWatching.store(false);
        if (u->rxParked.exchange(false) || LineAnswersWaiting(u->line)) Signal(u->rxWake);
    }
}

// How many of the bytes waiting from head lie in one piece of the ring.
uint32_t InOnePiece(const Uart* u, uint32_t head, uint32_t tail)
{
    uint32_t offset = head & u->txMask;
    uint32_t pending = tail - head;
    return pending < u->txCapacity - offset ? pending : u->txCapacity - offset;
}

// What waits is due to go: a batch is full, or a flush asked for it.
bool TransmitDue(const Uart* u)
{
    uint32_t head = u->txHead.load(std::memory_order_relaxed);
    uint32_t pending = u->txTail.load(std::memory_order_acquire) - head;
    return pending >= u->txBatch || (pending > 0 && static_cast<int32_t>(u->txFlushTo.load() - head) > 0);
}

// The main flow waits for room in THR: woken once half the buffer is free,
// or when everything has gone.
void WakeForRoom(Uart* u)
{
    uint32_t pending = u->txTail.load(std::memory_order_acquire) - u->txHead.load(std::memory_order_relaxed);
    if (u->txRoomWanted.load() && (pending <= u->txCapacity / 2) && u->txRoomWanted.exchange(false)) PlatformWake();
}

// Hands what is due to the line (with all, everything that waits); false
// when the line's generation ended.
bool SendDue(Uart* u, Line* line, unsigned generation, bool all = false)
{
    while (TransmitDue(u) || (all && u->txTail.load(std::memory_order_acquire) != u->txHead.load())) {
        uint32_t head = u->txHead.load(std::memory_order_relaxed);
        uint32_t tail = u->txTail.load(std::memory_order_acquire);
        int written = LineWrite(line, &u->tx[head & u->txMask], static_cast<int>(InOnePiece(u, head, tail)));
        if (u->generation != generation) return false;
        if (written < 0) {
            // The peer is gone: what waits is for nobody.
            LineHangUp(line);
            u->txHead.store(tail, std::memory_order_release);
            u->txRoomWanted = false;
            PlatformWake();
            return true;
        }
        u->txHead.store(head + written, std::memory_order_release);
        WakeForRoom(u);
    }
    return true;
}

// While output flows the transmitter keeps the request and looks again
// after a moment on its own timer, so the flow does not wake it for every
// batch (a wake-up costs the flow more than the write of a batch). The
// moment is short against the time the flow takes to fill the buffer; a
// flush cuts it short. True when something waited: it goes as it is.
constexpr long LingerNs = 200 * 1000;

bool Lingered(Uart* u, unsigned generation)
{
    pollfd p{u->txWake, POLLIN, 0};
    const timespec moment{0, LingerNs};
    if (ppoll(&p, 1, &moment, nullptr) > 0) Consume(u->txWake);
    return u->generation == generation && u->txTail.load(std::memory_order_acquire) != u->txHead.load();
}

void TransmitterThread(Uart* u, Line* line, unsigned generation)
{
    while (u->generation == generation) {
        pollfd p{u->txWake, POLLIN, 0};
        poll(&p, 1, -1);
        Consume(u->txWake);
        if (u->generation != generation) break;
        bool all = false;
        for (;;) {
            if (!SendDue(u, line, generation, all)) break;
            uint32_t pending = u->txTail.load() - u->txHead.load(std::memory_order_relaxed);
            if (pending < u->txBatch && u->txRoomWanted.exchange(false)) PlatformWake();
            if (u->drainWaiters > 0) Signal(u->txDone);
            all = Lingered(u, generation);
            if (all) continue;
            if (u->generation != generation) break;
            // Asleep: the next batch asks again. A batch that filled while
            // the request still stood asked nobody, so look once more.
            u->txRequested.store(false);
            if (!TransmitDue(u) || u->txRequested.exchange(true)) break;
        }
    }
    u->threadsRunning--;
}

// The flow holds the transmit token: it writes what the line takes at once;
// true when nothing is left.
bool SendFromFlow(Uart* u)
{
    for (;;) {
        uint32_t head = u->txHead.load(std::memory_order_relaxed);
        uint32_t tail = u->txTail.load(std::memory_order_relaxed);
        if (head == tail) return true;
        int written = LineWriteNow(u->line, &u->tx[head & u->txMask], static_cast<int>(InOnePiece(u, head, tail)));
        if (written < 0) {
            LineHangUp(u->line); // the peer is gone: what waits is for nobody
            u->txHead.store(tail, std::memory_order_release);
            return true;
        }
        if (written == 0) return false;
        u->txHead.store(head + written, std::memory_order_release);
    }
}

// A flush: a small load goes from the flow itself when the transmitter
// sleeps (no thread between the door and the line), the rest from the
// transmitter. Whoever turns txRequested from false to true alone writes
// until it gives it back, so the bytes keep their order.
void RequestFlush(Uart* u)
{
    uint32_t tail = u->txTail.load();
    uint32_t head = u->txHead.load();
    if (tail == head) return;
    u->txFlushTo = tail;
    if (tail - head > u->txBatch || u->txRequested.exchange(true)) {
        // The transmitter has it, or is asked; one that lingers looks at once.
        u->txRequested.store(true);
        Signal(u->txWake);
        return;
    }
    if (SendFromFlow(u)) {
        u->txRequested.store(false);
        return;
    }
    Signal(u->txWake); // the line takes no more now: the transmitter goes on
}

// Waits until what was written before the call has gone to the line; with
// stallMs, gives up once the line has taken nothing for that long.
bool DrainUart(Uart* u, int timeoutMs, int stallMs = 0)
{
    if (!u->line) return true;
    uint32_t target = u->txTail.load();
    if (u->txHead.load() == target) return true;
    RequestFlush(u);
    int64_t deadline = MonotonicMs() + timeoutMs;
    uint32_t lastHead = u->txHead.load();
    int64_t movedAt = MonotonicMs();
    u->drainWaiters++;
    bool drained = true;
    while (static_cast<int32_t>(u->txHead.load() - target) < 0) {
        const int64_t now = MonotonicMs();
        int64_t left = deadline - now;
        if (u->txHead.load() != lastHead) {
            lastHead = u->txHead.load();
            movedAt = now;
        }
        if (LineHungUp(u->line) || left <= 0 || (stallMs > 0 && now - movedAt >= stallMs)) {
            drained = false;
            break;
        }
        pollfd p{u->txDone, POLLIN, 0};
        poll(&p, 1, left < 10 ? static_cast<int>(left) : 10);
        Consume(u->txDone);
    }
    u->drainWaiters--;
    return drained;
}

// Every wait hands the batched output to the lines.
void FlushHook()
{
    for (Uart* u : uarts)
        if (u && u->line) RequestFlush(u);
}

void StartThreads(Uart* u)
{
    unsigned generation = ++u->generation;
    u->threadsRunning = 2;
    u->rxParked = false;
    sigset_t old;
    BlockAllSignals(&old); // the threads inherit it: signals go to the main flow
    std::thread(ReceiverThread, u, u->line, generation).detach();
    std::thread(TransmitterThread, u, u->line, generation).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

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
    u->line = line;
    Consume(u->rxWake);
    Consume(u->txWake);
    Consume(u->txDone);
    StartThreads(u);
    if (!hookInstalled) {
        hookInstalled = true;
        IdleAddFlushHook(FlushHook);
        IdleSetWatch(WatchLines, WatchDone);
    }
}

void PumpRequestTransmit(Uart* u)
{
    if (!u->txRequested.exchange(true)) Signal(u->txWake);
}

void PumpCloseLine(Uart* u)
{
    if (u->line) {
        DrainUart(u, 500);
        u->generation++;
        Signal(u->rxWake);
        Signal(u->txWake);
        int64_t deadline = MonotonicMs() + 1000;
        while (u->threadsRunning > 0 && MonotonicMs() < deadline) {
            pollfd none{-1, 0, 0};
            poll(&none, 0, 2);
        }
        // A thread stuck in a write keeps its line; it ends when the write does.
        if (u->threadsRunning == 0) LineClose(u->line);
        u->line = nullptr;
    }
    u->tried = false;
    u->error.clear();
    std::lock_guard<std::mutex> g(u->rxLock);
    u->rxCount = 0;
    u->rxHead = 0;
    u->txHead = u->txTail.load();
    u->txFlushTo = u->txTail.load();
    u->txRequested = false;
    u->paused = false;
}

void PumpWakeReceivers()
{
    if (PicInHandler()) return; // the receiver itself looks again after the handler
    for (Uart* u : uarts)
        if (u && u->line) Signal(u->rxWake);
}

void PumpRoomInFifo(Uart* u)
{
    if (!PicInHandler() && u->line) Signal(u->rxWake);
}

void PortsPauseReceive()
{
    for (Uart* u : uarts) {
        if (!u || !u->line) continue;
        DrainUart(u, 5000); // what the door sent comes before the child's output
        {
            std::lock_guard<std::mutex> g(u->rxLock);
            u->paused = true;
        }
        Signal(u->rxWake);
    }
}

void PortsResumeReceive()
{
    for (Uart* u : uarts) {
        if (!u || !u->line || !u->paused) continue;
        LineReapplyModes(u->line);
        u->paused = false;
        Signal(u->rxWake);
    }
}

void PortsDropReceived(int comPort)
{
    if (comPort < 1 || comPort > 4 || !uarts[comPort - 1]) return;
    Uart* u = uarts[comPort - 1];
    std::lock_guard<std::mutex> g(u->rxLock);
    u->rxCount = 0;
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
        if (u && u->line) RequestFlush(u);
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
