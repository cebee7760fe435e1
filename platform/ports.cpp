// Port I/O backed by models of the 8250/16550 UART (COM1-COM4) and the two
// 8259 interrupt controllers, the interrupt vector table and the interrupt
// flag. Each UART is bound to a line (line.h); two threads per open line
// stand for the hardware: the receiver fills the UART's FIFO from the line
// and raises the interrupt, the transmitter sends the batched THR bytes.
#include "platform/ports.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/line.h"
#include "platform/uart_regs.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int RxFifoSize = 16;
// Transmit buffer: THR reads as empty while it has room; it is handed to the
// line when TxBatch bytes wait or at a flush.
constexpr uint32_t TxCapacity = 16384;
constexpr uint32_t TxMask = TxCapacity - 1;
constexpr uint32_t TxBatch = 4096;
constexpr uint8_t MasterMaskAtStart = 0xB8;   // as a PC BIOS leaves it
constexpr uint8_t SlaveMaskAtStart = 0xFF;

struct Uart {
    int comPort = 0;
    uint16_t base = 0;
    std::atomic<int> irq{0};

    std::atomic<uint8_t> ier{0}, lcr{UART_LCR_WLEN8}, mcr{UART_MCR_DTR | UART_MCR_RTS}, fcr{0}, scr{0};
    std::atomic<uint8_t> dll{12}, dlm{0};
    std::atomic<uint8_t> msrLast{0};
    bool divisorWritten = false;
    long appliedSpeed = -1;
    int appliedFormat = -1;

    // Receive FIFO, filled by the receiver thread, emptied through RBR.
    std::mutex rxLock;
    uint8_t rx[RxFifoSize]{};
    int rxHead = 0;
    std::atomic<int> rxCount{0};
    uint8_t rxLast = 0;

    // Transmit ring: the main flow appends at txTail, the transmitter
    // thread advances txHead.
    uint8_t tx[TxCapacity]{};
    std::atomic<uint32_t> txHead{0}, txTail{0};
    std::atomic<uint32_t> txFlushTo{0};
    std::atomic<bool> txRequested{false};
    std::atomic<int> drainWaiters{0};

    std::atomic<bool> tried{false};
    Line* line = nullptr;
    std::string error;
    int rxWake = -1, txWake = -1, txDone = -1;
    std::atomic<unsigned> generation{0};
    std::atomic<int> threadsRunning{0};
    std::atomic<bool> paused{false};
};

Uart* uarts[4];

// The interrupt flag: while the main flow holds the gate no handler runs.
std::mutex* gate = new std::mutex;
thread_local bool inInterrupt = false;
bool interruptsDisabled = false;   // by the main flow

std::atomic<InterruptHandler> vectors[256];
std::atomic<uint8_t> picImr[2] = {MasterMaskAtStart, SlaveMaskAtStart};
std::atomic<uint8_t> picInService[2] = {0, 0};

std::atomic<bool> logOn{false};
std::mutex* logLock = new std::mutex;
std::vector<PortWrite>* logEntries = new std::vector<PortWrite>;

bool hookInstalled = false;

void Signal(int fd) {
    if (fd < 0) return;
    uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) { /* counter full: already signalled */ }
}

void Consume(int fd) {
    uint64_t value;
    if (read(fd, &value, sizeof value) < 0) { /* nothing signalled */ }
}

Uart* UartOf(int index) {
    if (!uarts[index]) {
        Uart* u = new Uart;   // lives for the whole run, as the threads may
        u->comPort = index + 1;
        u->base = ComPortBase[index];
        u->irq = ComPortIrq[index];
        u->rxWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        u->txWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        u->txDone = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        uarts[index] = u;
    }
    return uarts[index];
}

Uart* UartAt(uint16_t port) {
    uint16_t base = port & ~7;
    for (int i = 0; i < 4; ++i)
        if (ComPortBase[i] == base) return UartOf(i);
    return nullptr;
}

void WakeReceivers() {
    if (inInterrupt) return;   // the receiver itself looks again after the handler
    for (Uart* u : uarts)
        if (u && u->line) Signal(u->rxWake);
}

int FifoSize(const Uart* u) { return (u->fcr & UART_FCR_ENABLE_FIFO) ? RxFifoSize : 1; }

// Any IRQ of the same or higher priority (lower number) in service blocks.
bool BlockedByService(uint8_t inService, int level) {
    return (inService & ((2u << level) - 1)) != 0;
}

bool IrqReady(const Uart* u) {
    if (u->rxCount == 0 || !(u->ier & UART_IER_RDI) || !(u->mcr & UART_MCR_OUT2) || u->paused) return false;
    int irq = u->irq;
    if (irq < 0 || irq > 15 || irq == PIC_CASCADE_IRQ) return false;
    if (irq < 8) {
        if ((picImr[0] & PicIrqBit(irq)) || BlockedByService(picInService[0], irq)) return false;
    } else {
        if ((picImr[1] & PicIrqBit(irq)) || (picImr[0] & PicIrqBit(PIC_CASCADE_IRQ))) return false;
        if (BlockedByService(picInService[1], irq - 8) || BlockedByService(picInService[0], PIC_CASCADE_IRQ))
            return false;
    }
    return vectors[PicVectorOfIrq(irq)].load() != nullptr;
}

void EndOfInterrupt(int pic, uint8_t command) {
    uint8_t isr = picInService[pic];
    if (command == PIC_EOI) {
        isr &= static_cast<uint8_t>(isr - 1);   // the highest-priority bit in service
    } else if ((command & PIC_OCW2_KIND) == PIC_SPECIFIC_EOI) {
        isr &= static_cast<uint8_t>(~(1u << (command & 7)));
    } else {
        return;
    }
    picInService[pic] = isr;
    WakeReceivers();
}

// Runs the handler on the port's vector, as the CPU would.
bool RaiseInterrupt(Uart* u) {
    std::lock_guard<std::mutex> g(*gate);
    if (!IrqReady(u)) return false;
    int irq = u->irq;
    if (irq < 8) {
        picInService[0] = picInService[0] | PicIrqBit(irq);
    } else {
        picInService[1] = picInService[1] | PicIrqBit(irq);
        picInService[0] = picInService[0] | PicIrqBit(PIC_CASCADE_IRQ);
    }
    InterruptHandler handler = vectors[PicVectorOfIrq(irq)].load();
    inInterrupt = true;
    handler();
    inInterrupt = false;
    return true;
}

void BlockAllSignals(sigset_t* old) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, old);
}

void ReadIntoFifo(Uart* u, Line* line) {
    std::lock_guard<std::mutex> g(u->rxLock);
    if (u->paused) return;
    int room = FifoSize(u) - u->rxCount;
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

void ReceiverThread(Uart* u, Line* line, unsigned generation) {
    bool stuck = false;
    while (u->generation == generation) {
        int before = u->rxCount;
        if (before > 0 && RaiseInterrupt(u)) {
            PlatformWake();
            if (u->rxCount < before) continue;
            stuck = true;   // the handler took nothing: do not call it in a loop
        }
        bool wantRead = !u->paused && !LineHungUp(line) && u->rxCount < FifoSize(u);
        pollfd fds[2];
        int count = 0;
        fds[count++] = pollfd{u->rxWake, POLLIN, 0};
        if (wantRead) fds[count++] = pollfd{LineInputFd(line), POLLIN | POLLRDHUP, 0};
        int timeout = -1;
        if (LineHasModemLines(line) && !u->paused) timeout = 100;   // DCD and CTS are polled
        if (stuck) timeout = 20;
        stuck = false;
        int ready = poll(fds, count, timeout);
        if (u->generation != generation) break;
        if (ready > 0 && (fds[0].revents & POLLIN)) Consume(u->rxWake);
        if (ready > 0 && count > 1 && fds[1].revents) {
            if (fds[1].revents & POLLIN) ReadIntoFifo(u, line);
            else LineHangUp(line);
        }
        if (LineRefreshModem(line)) PlatformWake();
    }
    u->threadsRunning--;
}

void TransmitterThread(Uart* u, Line* line, unsigned generation) {
    while (u->generation == generation) {
        pollfd p{u->txWake, POLLIN, 0};
        poll(&p, 1, -1);
        Consume(u->txWake);
        if (u->generation != generation) break;
        u->txRequested = false;
        for (;;) {
            uint32_t head = u->txHead.load(std::memory_order_relaxed);
            uint32_t tail = u->txTail.load(std::memory_order_acquire);
            uint32_t pending = tail - head;
            if (pending == 0) break;
            bool flushing = static_cast<int32_t>(u->txFlushTo.load() - head) > 0;
            if (pending < TxBatch && !flushing) break;
            uint32_t offset = head & TxMask;
            uint32_t chunk = pending < TxCapacity - offset ? pending : TxCapacity - offset;
            int written = LineWrite(line, &u->tx[offset], static_cast<int>(chunk));
            if (u->generation != generation) break;
            if (written < 0) {
                // The peer is gone: what waits is for nobody.
                LineHangUp(line);
                u->txHead.store(tail, std::memory_order_release);
                PlatformWake();
                break;
            }
            u->txHead.store(head + written, std::memory_order_release);
            // The main flow may have filled the buffer while the write went
            // on and be waiting for room: the tail now tells whether THR was
            // full at any moment since head was read.
            if (u->txTail.load(std::memory_order_acquire) - head >= TxCapacity) PlatformWake();
        }
        if (u->drainWaiters > 0) Signal(u->txDone);
    }
    u->threadsRunning--;
}

void RequestTransmit(Uart* u) {
    if (!u->txRequested.exchange(true)) Signal(u->txWake);
}

void RequestFlush(Uart* u) {
    uint32_t tail = u->txTail.load();
    if (tail == u->txHead.load()) return;
    u->txFlushTo = tail;
    RequestTransmit(u);
}

// Waits until what was written before the call has gone to the line.
bool DrainUart(Uart* u, int timeoutMs) {
    if (!u->line) return true;
    uint32_t target = u->txTail.load();
    if (u->txHead.load() == target) return true;
    u->txFlushTo = target;
    u->txRequested = false;
    RequestTransmit(u);
    int64_t deadline = MonotonicMs() + timeoutMs;
    u->drainWaiters++;
    bool drained = true;
    while (static_cast<int32_t>(u->txHead.load() - target) < 0) {
        int64_t left = deadline - MonotonicMs();
        if (LineHungUp(u->line) || left <= 0) {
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
void FlushHook() {
    for (Uart* u : uarts)
        if (u && u->line) RequestFlush(u);
}

void StartThreads(Uart* u) {
    unsigned generation = ++u->generation;
    u->threadsRunning = 2;
    sigset_t old;
    BlockAllSignals(&old);   // the threads inherit it: signals go to the main flow
    std::thread(ReceiverThread, u, u->line, generation).detach();
    std::thread(TransmitterThread, u, u->line, generation).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void OpenLine(Uart* u) {
    u->tried = true;
    std::string why;
    Line* line = LineOpen(u->comPort, why);
    if (!line) {
        u->error = why;
        return;
    }
    u->error.clear();
    u->line = line;
    Consume(u->rxWake);
    Consume(u->txWake);
    Consume(u->txDone);
    StartThreads(u);
    if (!hookInstalled) {
        hookInstalled = true;
        IdleAddFlushHook(FlushHook);
    }
}

inline void EnsureLine(Uart* u) {
    if (!u->tried.load(std::memory_order_relaxed)) OpenLine(u);
}

void CloseLine(Uart* u) {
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

void LogWrite(uint16_t port, uint8_t value) {
    if (!logOn.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> g(*logLock);
    logEntries->push_back(PortWrite{port, value});
}

void ApplyFormat(Uart* u) {
    if (!u->line) return;
    uint8_t lcr = u->lcr;
    int divisor = u->dll | (u->dlm << 8);
    long speed = (u->divisorWritten && divisor != 0) ? UART_BASE_BAUD / divisor : 0;
    int format = lcr & UART_LCR_FORMAT;
    if (speed == u->appliedSpeed && format == u->appliedFormat) return;
    u->appliedSpeed = speed;
    u->appliedFormat = format;
    int parity = !(lcr & UART_LCR_PARITY) ? 0 : (lcr & UART_LCR_EPAR) ? 1 : 2;
    LineSetFormat(u->line, speed, (lcr & UART_LCR_WLEN) + 5, parity, (lcr & UART_LCR_STOP) ? 2 : 1);
}

uint8_t ModemStatus(Uart* u) {
    if (!u->line) return 0;
    // DSR follows carrier: a modem that has a call is ready.
    uint8_t now = (LineCts(u->line) ? UART_MSR_CTS : 0) | (LineCarrier(u->line) ? UART_MSR_DCD | UART_MSR_DSR : 0);
    uint8_t before = u->msrLast.exchange(now);
    uint8_t delta = 0;
    if ((now ^ before) & UART_MSR_CTS) delta |= UART_MSR_DCTS;
    if ((now ^ before) & UART_MSR_DSR) delta |= UART_MSR_DDSR;
    if ((now ^ before) & UART_MSR_DCD) delta |= UART_MSR_DDCD;
    return now | delta;
}

uint8_t UartIn(Uart* u, int reg) {
    bool dlab = u->lcr & UART_LCR_DLAB;
    switch (reg) {
    case UART_RX: {
        if (dlab) return u->dll;
        uint8_t b;
        {
            std::lock_guard<std::mutex> g(u->rxLock);
            if (u->rxCount > 0) {
                u->rxLast = u->rx[u->rxHead];
                u->rxHead = (u->rxHead + 1) % RxFifoSize;
                u->rxCount--;
            }
            b = u->rxLast;
        }
        if (!inInterrupt && u->line) Signal(u->rxWake);   // room for more
        return b;
    }
    case UART_IER:
        return dlab ? u->dlm.load() : u->ier.load();
    case UART_IIR: {
        uint8_t fifoBits = (u->fcr & UART_FCR_ENABLE_FIFO) ? UART_IIR_FIFO : 0x00;
        if ((u->ier & UART_IER_RDI) && u->rxCount > 0) return fifoBits | UART_IIR_RDI;
        return fifoBits | UART_IIR_NO_INT;
    }
    case UART_LCR:
        return u->lcr;
    case UART_MCR:
        return u->mcr;
    case UART_LSR: {
        uint8_t lsr = u->rxCount > 0 ? UART_LSR_DR : 0x00;
        uint32_t pending = u->txTail.load(std::memory_order_relaxed) - u->txHead.load(std::memory_order_acquire);
        if (pending < TxCapacity) lsr |= UART_LSR_THRE;
        if (pending == 0) lsr |= UART_LSR_TEMT;
        return lsr;
    }
    case UART_MSR:
        return ModemStatus(u);
    default:
        return u->scr;
    }
}

void TransmitByte(Uart* u, uint8_t value) {
    if (!u->line || LineHungUp(u->line)) return;   // nobody on the line
    uint32_t tail = u->txTail.load(std::memory_order_relaxed);
    uint32_t head = u->txHead.load(std::memory_order_acquire);
    if (tail - head >= TxCapacity) return;      // overrun: THR was not empty
    u->tx[tail & TxMask] = value;
    u->txTail.store(tail + 1, std::memory_order_release);
    if (tail + 1 - head >= TxBatch) RequestTransmit(u);
}

void UartOut(Uart* u, int reg, uint8_t value) {
    bool dlab = u->lcr & UART_LCR_DLAB;
    switch (reg) {
    case UART_TX:
        if (dlab) {
            u->dll = value;
            u->divisorWritten = true;
        } else {
            TransmitByte(u, value);
        }
        break;
    case UART_IER:
        if (dlab) {
            u->dlm = value;
            u->divisorWritten = true;
        } else {
            u->ier = value & UART_IER_MASK;
            WakeReceivers();
        }
        break;
    case UART_FCR:
        u->fcr = value & UART_FCR_KEPT;
        if (value & UART_FCR_CLEAR_RCVR) {
            std::lock_guard<std::mutex> g(u->rxLock);
            u->rxCount = 0;
        }
        WakeReceivers();
        break;
    case UART_LCR:
        u->lcr = value;
        if (!(value & UART_LCR_DLAB)) ApplyFormat(u);
        break;
    case UART_MCR: {
        uint8_t before = u->mcr.exchange(value & UART_MCR_MASK);
        if (u->line && ((before ^ value) & (UART_MCR_DTR | UART_MCR_RTS)))
            LineSetModem(u->line, value & UART_MCR_DTR, value & UART_MCR_RTS);
        if ((before ^ value) & UART_MCR_OUT2) WakeReceivers();
        break;
    }
    case UART_SCR:
        u->scr = value;
        break;
    default:
        break;   // LSR and MSR are read-only
    }
}

}  // namespace

uint8_t PortIn(uint16_t port) {
    switch (port) {
    case PIC_MASTER_IMR: return picImr[0];
    case PIC_SLAVE_IMR: return picImr[1];
    case PIC_MASTER_CMD: return 0;
    case PIC_SLAVE_CMD: return 0;
    default: break;
    }
    Uart* u = UartAt(port);
    if (!u) return 0xFF;   // nothing on the bus
    EnsureLine(u);
    return UartIn(u, port & 7);
}

void PortOut(uint16_t port, uint8_t value) {
    LogWrite(port, value);
    switch (port) {
    case PIC_MASTER_IMR: picImr[0] = value; WakeReceivers(); return;
    case PIC_SLAVE_IMR: picImr[1] = value; WakeReceivers(); return;
    case PIC_MASTER_CMD: EndOfInterrupt(0, value); return;
    case PIC_SLAVE_CMD: EndOfInterrupt(1, value); return;
    default: break;
    }
    Uart* u = UartAt(port);
    if (!u) return;
    EnsureLine(u);
    UartOut(u, port & 7, value);
}

InterruptHandler GetIntVec(uint8_t vector) { return vectors[vector].load(); }

void SetIntVec(uint8_t vector, InterruptHandler handler) {
    vectors[vector] = handler;
    WakeReceivers();
}

void DisableInterrupts() {
    if (inInterrupt || interruptsDisabled) return;   // CLI inside a handler, or twice
    gate->lock();
    interruptsDisabled = true;
}

void EnableInterrupts() {
    if (inInterrupt || !interruptsDisabled) return;
    interruptsDisabled = false;
    gate->unlock();
}

void PortsPauseReceive() {
    for (Uart* u : uarts) {
        if (!u || !u->line) continue;
        DrainUart(u, 5000);   // what the door sent comes before the child's output
        {
            std::lock_guard<std::mutex> g(u->rxLock);
            u->paused = true;
        }
        Signal(u->rxWake);
    }
}

void PortsResumeReceive() {
    for (Uart* u : uarts) {
        if (!u || !u->line || !u->paused) continue;
        LineReapplyModes(u->line);
        u->paused = false;
        Signal(u->rxWake);
    }
}

void PortsDropReceived(int comPort) {
    if (comPort < 1 || comPort > 4 || !uarts[comPort - 1]) return;
    Uart* u = uarts[comPort - 1];
    std::lock_guard<std::mutex> g(u->rxLock);
    u->rxCount = 0;
}

void PortsWireIrq(uint16_t base, int irq) {
    Uart* u = UartAt(base);
    if (!u) return;
    int index = u->comPort - 1;
    u->irq = (irq >= 1 && irq <= 15) ? irq : ComPortIrq[index];
    WakeReceivers();
}

bool PortsLineFailed(uint16_t base, std::string& why) {
    Uart* u = UartAt(base);
    if (!u) return false;
    EnsureLine(u);
    if (u->line) return false;
    why = u->error;
    return true;
}

void PortsFlushOutput() {
    for (Uart* u : uarts)
        if (u && u->line) RequestFlush(u);
}

void PortsEndOfProgram() {
    int64_t deadline = MonotonicMs() + 3000;
    for (Uart* u : uarts) {
        if (!u || !u->line) continue;
        int left = static_cast<int>(deadline - MonotonicMs());
        if (left > 0 && LineCarrier(u->line)) DrainUart(u, left);
    }
    LineRestoreAll();
}

bool PortsDrainOutput(int timeoutMs) {
    bool all = true;
    for (Uart* u : uarts)
        if (u && u->line) all = DrainUart(u, timeoutMs) && all;
    return all;
}

void PortsLogStart() {
    std::lock_guard<std::mutex> g(*logLock);
    logEntries->clear();
    logOn = true;
}

std::vector<PortWrite> PortsLogTake() {
    std::lock_guard<std::mutex> g(*logLock);
    std::vector<PortWrite> out;
    out.swap(*logEntries);
    return out;
}

UartRegisters PortsUart(int comPort) {
    if (comPort < 1 || comPort > 4) return UartRegisters{};
    Uart* u = UartOf(comPort - 1);
    return UartRegisters{static_cast<uint16_t>(u->dll | (u->dlm << 8)), u->ier, u->lcr, u->mcr, u->fcr};
}

uint8_t PortsPicMask(uint16_t picBase) { return picImr[picBase == PIC_SLAVE_CMD ? 1 : 0]; }

void PortsReset() {
    EnableInterrupts();
    for (int i = 0; i < 4; ++i) {
        Uart* u = UartOf(i);
        CloseLine(u);
        u->irq = ComPortIrq[i];
        u->ier = 0;
        u->lcr = UART_LCR_WLEN8;
        u->mcr = UART_MCR_DTR | UART_MCR_RTS;
        u->fcr = 0;
        u->scr = 0;
        u->dll = 12;
        u->dlm = 0;
        u->msrLast = 0;
        u->divisorWritten = false;
        u->appliedSpeed = -1;
        u->appliedFormat = -1;
    }
    for (auto& v : vectors) v = nullptr;
    picImr[0] = MasterMaskAtStart;
    picImr[1] = SlaveMaskAtStart;
    picInService[0] = 0;
    picInService[1] = 0;
    std::lock_guard<std::mutex> g(*logLock);
    logEntries->clear();
    logOn = false;
}

void PortsLineRebound(int comPort) {
    if (comPort < 1 || comPort > 4 || !uarts[comPort - 1]) return;
    CloseLine(uarts[comPort - 1]);
}
