// The UART model's state, shared by its registers (uart.cpp), the line pump
// that stands for its hardware (line_pump.cpp), the interrupt controller
// (pic.cpp) and the port bus (ports.cpp). All of it runs on the door's one
// thread. Platform internal.
#pragma once
#include "platform/line.h"
#include "platform/line_backend.h"
#include "platform/uart_regs.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

constexpr int RxFifoSize = 16;
// Transmit buffer: THR reads as empty while it has room; it is handed to the
// line when a batch (a quarter of it) waits or at a flush. A tty (a serial
// port or a pty) takes bytes at its own pace and keeps what a modem line
// should hold; a socket or pipe takes them as fast as its peer reads, so it
// gets a larger buffer: fewer, larger writes and fewer wake-ups.
constexpr uint32_t TxCapacityPaced = 65536;
constexpr uint32_t TxCapacityMax = 1u << 20;
constexpr uint32_t TxFifoSize = UART_TX_FIFO_DEPTH; // what THR takes at once with the FIFOs on

struct Uart {
    int comPort = 0;
    uint16_t base = 0;
    int irq = 0;

    uint8_t ier = 0, lcr = UART_LCR_WLEN8, mcr = UART_MCR_DTR | UART_MCR_RTS, fcr = 0, scr = 0;
    uint8_t dll = 12, dlm = 0;
    uint8_t msrLast = 0;
    bool divisorWritten = false;
    long appliedSpeed = -1;
    int appliedFormat = -1;

    // Receive FIFO, filled from the line by the line pump, emptied through RBR.
    uint8_t rx[RxFifoSize]{};
    int rxHead = 0;
    int rxCount = 0;
    uint8_t rxLast = 0;

    // Transmit ring: THR appends at txTail; the line pump advances txHead as
    // the line takes the bytes. txStalled: the line took less than it was
    // offered, so the pump writes again only once the line has room (its
    // wait polls for it) or at a flush.
    uint32_t txCapacity = TxCapacityPaced, txMask = TxCapacityPaced - 1, txBatch = TxCapacityPaced / 4;
    uint32_t txHead = 0;
    uint32_t txTail = 0;
    bool txStalled = false;

    bool tried = false;
    Line* line = nullptr;
    std::string error;
    bool paused = false;

    // Last, so the registers share a few cache lines; pages are touched only
    // as far as the line's capacity.
    alignas(64) uint8_t tx[TxCapacityMax];
};

extern Uart* uarts[4];

// The UART of COM1-COM4 (index 0-3), made at first use; the one whose
// registers hold port, or nullptr. Inline: every register access starts here.
Uart* UartMake(int index);
inline Uart* UartOf(int index)
{
    Uart* u = uarts[index];
    return u ? u : UartMake(index);
}
inline Uart* UartAt(uint16_t port)
{
    switch (port & ~7) {
    case ComPortBase[0]: return UartOf(0);
    case ComPortBase[1]: return UartOf(1);
    case ComPortBase[2]: return UartOf(2);
    case ComPortBase[3]: return UartOf(3);
    default: return nullptr;
    }
}
int UartFifoSize(const Uart* u);
// Received data waits and IER, MCR OUT2 and the receiver let it interrupt.
bool UartWantsInterrupt(const Uart* u);
uint8_t UartIn(Uart* u, int reg);

// LSR and MSR, which a send loop reads before each load of THR: inline, so
// the port bus serves them without a call.
inline uint8_t UartLineStatus(Uart* u)
{
    uint8_t lsr = u->rxCount > 0 ? UART_LSR_DR : 0x00;
    // THRE: THR, or with the FIFOs on the whole transmit FIFO, is free.
    const uint32_t need = (u->fcr & UART_FCR_ENABLE_FIFO) ? TxFifoSize : 1;
    const uint32_t pending = u->txTail - u->txHead;
    if (u->txCapacity - pending >= need) lsr |= UART_LSR_THRE;
    if (pending == 0) lsr |= UART_LSR_TEMT;
    return lsr;
}

inline uint8_t UartModemStatus(Uart* u)
{
    if (!u->line) return 0;
    // DSR follows carrier: a modem that has a call is ready.
    const int modem = u->line->ops.modem(u->line);
    uint8_t now = ((modem & LineModemCts) ? UART_MSR_CTS : 0) | ((modem & LineModemCarrier) ? UART_MSR_DCD | UART_MSR_DSR : 0);
    // Only the main flow reads MSR: a plain store clears the deltas.
    uint8_t before = u->msrLast;
    if (before != now) u->msrLast = now;
    uint8_t delta = 0;
    if ((now ^ before) & UART_MSR_CTS) delta |= UART_MSR_DCTS;
    if ((now ^ before) & UART_MSR_DSR) delta |= UART_MSR_DDSR;
    if ((now ^ before) & UART_MSR_DCD) delta |= UART_MSR_DDCD;
    return now | delta;
}
void UartOut(Uart* u, int reg, uint8_t value);
// Bytes written to one register in turn, each as UartOut.
void UartOutEach(Uart* u, int reg, const uint8_t* bytes, size_t count);
// The registers as at power-up.
void UartPowerOn(Uart* u, int index);

// The line pump (line_pump.cpp): the UART's hardware, run on the door's one
// thread by the kernel step (idle.h) and by a full batch of output.
void PumpOpenLine(Uart* u);
inline void PumpEnsureLine(Uart* u)
{ // the bound line opens at the first touch
    if (!u->tried) PumpOpenLine(u);
}
void PumpCloseLine(Uart* u);
void PumpTransmit(Uart* u); // a batch of THR bytes waits: what the line takes now goes

// THR written count times in a row: one look at the line and the room, one
// copy, one request. What does not fit is lost, as a byte written to a full
// THR would be.
[[gnu::always_inline]] inline void UartTransmitBytes(Uart* u, const uint8_t* bytes, size_t count)
{
    if (!u->line || u->line->hungUp.load(std::memory_order_relaxed)) return;
    uint32_t tail = u->txTail;
    uint32_t head = u->txHead;
    const uint32_t capacity = u->txCapacity;
    uint32_t room = capacity - (tail - head);
    uint32_t n = count < room ? static_cast<uint32_t>(count) : room;
    if (n == 0) return;
    uint32_t offset = tail & u->txMask;
    uint32_t first = n < capacity - offset ? n : capacity - offset;
    std::memcpy(&u->tx[offset], bytes, first);
    if (first < n) std::memcpy(&u->tx[0], bytes + first, n - first);
    u->txTail = tail + n;
    if (tail + n - head >= u->txBatch && !u->txStalled) PumpTransmit(u);
}

// Bytes written to one register in turn; THR takes them in one copy.
[[gnu::always_inline]] inline void UartOutString(Uart* u, int reg, const uint8_t* bytes, size_t count)
{
    if (reg == UART_TX && !(u->lcr & UART_LCR_DLAB)) UartTransmitBytes(u, bytes, count);
    else UartOutEach(u, reg, bytes, count);
}
