// The serial port driver: programs the COM port's UART and its interrupt
// controller through port I/O, receives through its own interrupt handler
// into a 1024-byte ring, sends one byte at a time with CTS and XON/XOFF flow
// control.
#include "door/serial.h"

#include "door/session.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/ports_inline.h"
#include "platform/uart_regs.h"

#include <algorithm>

ComDriverState ComState;
int64_t (*ComSendWaitLimit)(int32_t stalledSince) = nullptr;

bool (*ComSendAbandon)() = nullptr;

namespace {

constexpr uint8_t XonByte = 0x11, XoffByte = 0x13;
constexpr int SendBudgetTicks = 2160; // about 119 seconds
constexpr int EndingBudgetTicks = 36; // all the waiting left once the door ends

// What the driver sets in MCR while the port is open: DTR, RTS, and OUT2,
// which lets the UART's interrupt reach the controller.
constexpr uint8_t McrOpen = UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2;

std::string openFailure;
int endingTicksLeft = EndingBudgetTicks;

bool Carrier(uint16_t base)
{
    return (PortIn(base + UART_MSR) & UART_MSR_DCD) != 0;
}

// The tick budget of one byte: every change of the BIOS counter's low word
// while waiting uses it up. Once the door is ending, one small budget serves
// all the bytes still sent, so the exit cannot hang on a line nobody reads.
struct SendBudget {
    int left = SendBudgetTicks;
    bool started = false;
    uint16_t mark = 0;

    int Left() const { return ExitEnding() ? std::min(left, endingTicksLeft) : left; }

    bool Spend()
    {
        uint16_t now = static_cast<uint16_t>(BiosTicks());
        if (!started) {
            started = true;
            mark = now;
            return Left() > 0;
        }
        int used = static_cast<uint16_t>(now - mark);
        mark = now;
        left -= used;
        if (ExitEnding()) endingTicksLeft -= used;
        return Left() > 0;
    }
};

// The DOS second since which sends have been waiting on a line that took
// nothing (-1: the last byte went out). It outlasts one byte's budget, so
// the inactivity limit sees a caller who stopped reading long ago.
int32_t stalledSince = -1;

// One pass of a send that waits: the caller's time and the inactivity limit
// may end the door, the sysop's keys are looked at, then the flow sleeps
// until the line changes or the next due moment (the byte's budget with a
// budget, the limits).
void WaitOnce(const SendBudget* budget)
{
    if (stalledSince < 0) stalledSince = DosSecondsNow();
    if (ComSendWaitLimit) IdleWakeAt(ComSendWaitLimit(stalledSince));
    if (budget) IdleWakeAt(BiosTicksDueMs(static_cast<uint32_t>(std::max(budget->Left(), 0))));
    PlatformIdle();
}

// The waits before a byte, or a load of the transmit FIFO, goes to THR:
// DTR, RTS and OUT2 asserted again, CTS, XON/XOFF, the transmitter ready.
// False when the byte is to be dropped (no carrier, or its budget spent).
bool ReadyToSend(uint16_t base)
{
    uint8_t mcr = PortIn(base + UART_MCR);
    if ((mcr & McrOpen) != McrOpen) PortOut(base + UART_MCR, mcr | McrOpen);
    SendBudget budget;
    // CTS; a line without carrier takes nothing more, so stop at once.
    for (;;) {
        uint8_t msr = PortIn(base + UART_MSR);
        if (msr & UART_MSR_CTS) break;
        if (!(msr & UART_MSR_DCD) || !budget.Spend()) return false;
        WaitOnce(&budget);
    }
    // XON/XOFF: ended by the caller's XON or any other byte, carrier loss,
    // the end of the door, or the caller's time and inactivity limits.
    while (ComState.xoffReceived.load(std::memory_order_acquire) && Carrier(base) && !ExitEnding()) {
        if (ComSendAbandon && ComSendAbandon()) return false;
        WaitOnce(nullptr);
    }
    // Transmitter ready.
    while (!(PortIn(base + UART_LSR) & UART_LSR_THRE)) {
        if (!Carrier(base) || !budget.Spend()) return false;
        WaitOnce(&budget);
    }
    return true;
}

} // namespace

void ComOpen(int16_t port)
{
    if (ComState.open || port < 1 || port > 4) return;
    openFailure.clear();
    int irq = DoorSession.Irq != 0 ? DoorSession.Irq : ComPortIrq[port - 1];
    ComState.onSlave = irq > 7;
    ComState.picBase = ComState.onSlave ? PIC_SLAVE_CMD : PIC_MASTER_CMD;
    ComState.base = ComPortBase[port - 1];
    ComState.vector = PicVectorOfIrq(irq);
    ComState.irqBit = PicIrqBit(irq);
    // On this platform the UART's interrupt line is where the sysop says.
    PortsWireIrq(ComState.base, irq);
    std::string why;
    if (PortsLineFailed(ComState.base, why)) {
        openFailure = "\xfe ERROR: " + why;
        return;
    }
    uint16_t base = ComState.base;

    PortIn(base + UART_RX);
    PortIn(base + UART_IIR);

    DisableInterrupts();
    ComState.savedVector = GetIntVec(ComState.vector);
    SetIntVec(ComState.vector, ComInterrupt);
    ComState.readIndex = 0;
    ComState.writeIndex = 0;
    ComState.xoffReceived = false;
    PortOut(base + UART_MCR, PortIn(base + UART_MCR) | McrOpen);
    PortOut(base + UART_IER, UART_IER_RDI);
    uint16_t imr = ComState.picBase + PIC_IMR_OFFSET;
    PortOut(imr, PortIn(imr) & static_cast<uint8_t>(~ComState.irqBit));
    EnableInterrupts();

    ComSetFifo(14);
    ComState.open = true;
    endingTicksLeft = EndingBudgetTicks;
    stalledSince = -1;
}

bool ComOpenFailed(std::string& why)
{
    if (openFailure.empty()) return false;
    why = openFailure;
    return true;
}

bool ComIsOpen()
{
    return ComState.open;
}

void ComClose()
{
    if (!ComState.open) return;
    ComState.open = false;
    uint16_t base = ComState.base;
    ComSetFifo(0);
    DisableInterrupts();
    uint16_t imr = ComState.picBase + PIC_IMR_OFFSET;
    PortOut(imr, PortIn(imr) | ComState.irqBit);
    PortOut(base + UART_IER, 0x00);
    PortOut(base + UART_MCR, PortIn(base + UART_MCR) & static_cast<uint8_t>(~UART_MCR_OUT2));
    SetIntVec(ComState.vector, ComState.savedVector);
    EnableInterrupts();
    // DTR stays up: the modem keeps the call for the board.
    PortOut(base + UART_MCR, PortIn(base + UART_MCR) & static_cast<uint8_t>(~UART_MCR_RTS));
}

void ComSetSpeed(int32_t speed)
{
    if (speed == 0) return;
    uint16_t divisor = static_cast<uint16_t>(UART_BASE_BAUD / speed);
    uint16_t base = ComState.base;
    DisableInterrupts();
    uint8_t lcr = PortIn(base + UART_LCR);
    PortOut(base + UART_LCR, lcr | UART_LCR_DLAB);
    PortOut(base + UART_DLL, divisor & 0xFF);
    PortOut(base + UART_DLM, divisor >> 8);
    PortOut(base + UART_LCR, lcr);
    EnableInterrupts();
}

void ComSetFormat(int16_t dataBits, int16_t parity, int16_t stopBits)
{
    if (parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) return;
    uint8_t lcr = static_cast<uint8_t>(UART_LCR_WLEN5 + dataBits - 5);
    if (stopBits == 2) lcr |= UART_LCR_STOP;
    if (parity == 1) lcr |= UART_LCR_PARITY | UART_LCR_EPAR;
    if (parity == 2) lcr |= UART_LCR_PARITY;
    DisableInterrupts();
    PortOut(ComState.base + UART_LCR, lcr);
    EnableInterrupts();
}

void ComSetLine(int32_t speed, int16_t dataBits, int16_t parity, int16_t stopBits)
{
    if (!ComState.open) return;
    ComSetSpeed(speed);
    ComSetFormat(dataBits, parity, stopBits);
}

void ComSetFifo(int16_t level)
{
    uint8_t fcr = 0x00; // any other level: FIFOs off
    switch (level) {
    case 1: fcr = UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_1; break;
    case 4: fcr = UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_4; break;
    case 8: fcr = UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_8; break;
    case 14: fcr = UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_14; break;
    default: break;
    }
    ComState.txFifo = fcr != 0 ? UART_TX_FIFO_DEPTH : 1;
    PortOut(ComState.base + UART_FCR, fcr);
}

bool ComCharReady()
{
    return ComState.readIndex.load(std::memory_order_relaxed) != ComState.writeIndex.load(std::memory_order_acquire);
}

int16_t ComReadByte()
{
    uint16_t read = ComState.readIndex.load(std::memory_order_relaxed);
    if (read == ComState.writeIndex.load(std::memory_order_acquire)) return -1;
    uint8_t b = ComState.ring[read];
    ComState.readIndex.store(static_cast<uint16_t>((read + 1) % ComRingSize), std::memory_order_release);
    return b;
}

bool ComCarrier()
{
    // A port that is not open has nobody on it.
    return ComState.open && Carrier(ComState.base);
}

void ComSendByte(uint8_t b)
{
    if (!ComState.open) return;
    uint16_t base = ComState.base;
    if (ReadyToSend(base)) {
        DisableInterrupts();
        PortOut(base + UART_TX, b);
        EnableInterrupts();
        stalledSince = -1;
    }
}

// With the FIFOs on, THRE says the transmit FIFO is empty: it takes a load
// of up to the FIFO's depth at once, as a FIFO driver gives it; the waits of
// ComSendByte come before each load. Without FIFOs, a byte at a time.
// Interrupts stay off while the line takes the text; each wait turns them on.
void ComSendText(const std::string& text)
{
    if (!ComState.open) return;
    const uint16_t base = ComState.base;
    const size_t load = ComState.txFifo;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t left = text.size();
    // Only this flow writes MCR: one look serves every load until a wait.
    bool mcrOpen = (PortIn(base + UART_MCR) & McrOpen) == McrOpen;
    DisableInterrupts();
    while (left > 0) {
        // Ready at once: no wait, no register write.
        bool ready = mcrOpen && (PortInInline(base + UART_MSR) & UART_MSR_CTS) &&
                     !ComState.xoffReceived.load(std::memory_order_acquire) &&
                     (PortInInline(base + UART_LSR) & UART_LSR_THRE);
        if (!ready) {
            EnableInterrupts();
            ready = ReadyToSend(base);
            mcrOpen = true;
            if (!ready) {
                // This byte is dropped; the next one starts with a fresh budget.
                ++p;
                --left;
                if (!Carrier(base)) break; // nobody on the line: the rest goes the same way
                DisableInterrupts();
                continue;
            }
            DisableInterrupts();
        }
        size_t n = left < load ? left : load;
        PortOutStringInline(base + UART_TX, p, n);
        stalledSince = -1;
        p += n;
        left -= n;
    }
    EnableInterrupts();
}

void ComInterrupt()
{
    uint16_t base = ComState.base;
    uint8_t iir = PortIn(base + UART_IIR);
    if ((iir & UART_IIR_ID) == UART_IIR_RDI) {
        do {
            uint8_t b = PortIn(base + UART_RX);
            if (b == XoffByte) {
                ComState.xoffReceived.store(true, std::memory_order_release);
                break;
            }
            if (b == XonByte) {
                ComState.xoffReceived.store(false, std::memory_order_release);
                break;
            }
            ComState.xoffReceived.store(false, std::memory_order_release);
            uint16_t write = ComState.writeIndex.load(std::memory_order_relaxed);
            uint16_t next = static_cast<uint16_t>((write + 1) % ComRingSize);
            // A full ring keeps its unread bytes; the new one is dropped.
            if (next != ComState.readIndex.load(std::memory_order_acquire)) {
                ComState.ring[write] = b;
                ComState.writeIndex.store(next, std::memory_order_release);
            }
        } while (PortIn(base + UART_LSR) & UART_LSR_DR);
    }
    if (ComState.onSlave) PortOut(PIC_SLAVE_CMD, PIC_EOI);
    PortOut(PIC_MASTER_CMD, PIC_EOI);
}

int ComRunProgram(const std::string& program, const std::vector<std::string>& args, int64_t fileSizeLimit,
                  const DosExecWatch* watch)
{
    const bool onLine = ComState.open;
    int status = LineRunProgram(onLine ? DoorSession.ComPort : 0, program, args, fileSizeLimit, watch);
    if (onLine)
        while (ComCharReady()) ComReadByte();
    return status;
}
