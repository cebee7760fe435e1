// The 8250/16550 UART model behind COM1-COM4: its registers as the driver
// reads and writes them, the receive FIFO the line pump fills, the transmit
// buffer it empties, the line format and modem lines passed to the line. A
// change of IER, MCR or the FIFOs is seen by the pump at its next step.
#include "platform/uart.h"

#include "platform/line_backend.h"
#include "platform/uart_regs.h"

#include <cstring>

Uart* uarts[4];

namespace {

void ApplyFormat(Uart* u)
{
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

} // namespace

Uart* UartMake(int index)
{
    if (!uarts[index]) {
        Uart* u = new Uart; // lives for the whole run
        u->comPort = index + 1;
        u->base = ComPortBase[index];
        u->irq = ComPortIrq[index];
        uarts[index] = u;
    }
    return uarts[index];
}

int UartFifoSize(const Uart* u)
{
    return (u->fcr & UART_FCR_ENABLE_FIFO) ? RxFifoSize : 1;
}

bool UartWantsInterrupt(const Uart* u)
{
    return u->rxCount > 0 && (u->ier & UART_IER_RDI) && (u->mcr & UART_MCR_OUT2) && !u->paused;
}

uint8_t UartIn(Uart* u, int reg)
{
    bool dlab = u->lcr & UART_LCR_DLAB;
    switch (reg) {
    case UART_RX: {
        if (dlab) return u->dll;
        if (u->rxCount > 0) {
            u->rxLast = u->rx[u->rxHead];
            u->rxHead = (u->rxHead + 1) % RxFifoSize;
            u->rxCount--;
        }
        return u->rxLast;
    }
    case UART_IER: return dlab ? u->dlm : u->ier;
    case UART_IIR: {
        uint8_t fifoBits = (u->fcr & UART_FCR_ENABLE_FIFO) ? UART_IIR_FIFO : 0x00;
        if ((u->ier & UART_IER_RDI) && u->rxCount > 0) return fifoBits | UART_IIR_RDI;
        return fifoBits | UART_IIR_NO_INT;
    }
    case UART_LCR: return u->lcr;
    case UART_MCR: return u->mcr;
    case UART_LSR: return UartLineStatus(u);
    case UART_MSR: return UartModemStatus(u);
    default: return u->scr;
    }
}

void UartOut(Uart* u, int reg, uint8_t value)
{
    bool dlab = u->lcr & UART_LCR_DLAB;
    switch (reg) {
    case UART_TX:
        if (dlab) {
            u->dll = value;
            u->divisorWritten = true;
        } else {
            UartTransmitBytes(u, &value, 1);
        }
        break;
    case UART_IER:
        if (dlab) {
            u->dlm = value;
            u->divisorWritten = true;
        } else {
            u->ier = value & UART_IER_MASK;
        }
        break;
    case UART_FCR:
        u->fcr = value & UART_FCR_KEPT;
        if (value & UART_FCR_CLEAR_RCVR) u->rxCount = 0;
        break;
    case UART_LCR:
        u->lcr = value;
        if (!(value & UART_LCR_DLAB)) ApplyFormat(u);
        break;
    case UART_MCR: {
        uint8_t before = u->mcr;
        u->mcr = value & UART_MCR_MASK;
        if (u->line && ((before ^ value) & (UART_MCR_DTR | UART_MCR_RTS)))
            LineSetModem(u->line, value & UART_MCR_DTR, value & UART_MCR_RTS);
        break;
    }
    case UART_SCR: u->scr = value; break;
    default: break; // LSR and MSR are read-only
    }
}

void UartOutEach(Uart* u, int reg, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) UartOut(u, reg, bytes[i]);
}

void UartPowerOn(Uart* u, int index)
{
    u->irq = ComPortIrq[index];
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
