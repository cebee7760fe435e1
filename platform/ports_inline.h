// The port bus's fast path for a send loop: a UART's LSR and MSR read, and a
// string of bytes to its THR, served without a call. The same as PortIn and
// PortOutString, which take every other port and case (and logged writes).
#pragma once
#include "platform/ports.h"
#include "platform/uart.h"

#include <atomic>

extern std::atomic<bool> PortsLogOn; // every register write is logged (tests)

[[gnu::always_inline]] inline uint8_t PortInInline(uint16_t port)
{
    Uart* u = UartAt(port); // nullptr for the interrupt controllers' ports
    if (u && u->tried) {
        if ((port & 7) == UART_LSR) return UartLineStatus(u);
        if ((port & 7) == UART_MSR) return UartModemStatus(u);
    }
    return PortIn(port);
}

[[gnu::always_inline]] inline void PortOutStringInline(uint16_t port, const uint8_t* bytes, size_t count)
{
    Uart* u = UartAt(port);
    if (u && (port & 7) == UART_TX && count > 0 && u->tried &&
        !PortsLogOn.load(std::memory_order_relaxed)) {
        UartOutString(u, UART_TX, bytes, count);
        return;
    }
    PortOutString(port, bytes, count);
}
