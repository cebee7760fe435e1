// The port bus: PortIn and PortOut reach the interrupt controllers (pic.cpp)
// or the UART of a COM port (uart.cpp), whose line opens at the first touch;
// an address nobody answers reads 0xFF. Tests can log every write.
#include "platform/ports.h"
#include "platform/ports_inline.h"

#include "platform/exitchain.h"
#include "platform/pic.h"
#include "platform/uart.h"

#include <atomic>
#include <mutex>

std::atomic<bool> PortsLogOn{false};

// The end of the program gives the lines what waits and their modes back.
[[maybe_unused]] static const bool linesEndSet = (ExitChainSetLinesEnd(PortsEndOfProgram), true);

namespace {

std::mutex* logLock = new std::mutex;
std::vector<PortWrite>* logEntries = new std::vector<PortWrite>;

void LogWrite(uint16_t port, uint8_t value)
{
    if (!PortsLogOn.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> g(*logLock);
    logEntries->push_back(PortWrite{port, value});
}

} // namespace

uint8_t PortIn(uint16_t port)
{
    if (PicPort(port)) return PicIn(port);
    Uart* u = UartAt(port);
    if (!u) return 0xFF; // nothing on the bus
    PumpEnsureLine(u);
    return UartIn(u, port & 7);
}

void PortOut(uint16_t port, uint8_t value)
{
    LogWrite(port, value);
    if (PicPort(port)) {
        PicOut(port, value);
        return;
    }
    Uart* u = UartAt(port);
    if (!u) return;
    PumpEnsureLine(u);
    UartOut(u, port & 7, value);
}

void PortOutString(uint16_t port, const uint8_t* bytes, size_t count)
{
    if (count == 0) return;
    if (PortsLogOn.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> g(*logLock);
        for (size_t i = 0; i < count; ++i) logEntries->push_back(PortWrite{port, bytes[i]});
    }
    if (PicPort(port)) {
        for (size_t i = 0; i < count; ++i) PicOut(port, bytes[i]);
        return;
    }
    Uart* u = UartAt(port);
    if (!u) return;
    PumpEnsureLine(u);
    UartOutString(u, port & 7, bytes, count);
}

void PortsLogStart()
{
    std::lock_guard<std::mutex> g(*logLock);
    logEntries->clear();
    PortsLogOn = true;
}

std::vector<PortWrite> PortsLogTake()
{
    std::lock_guard<std::mutex> g(*logLock);
    std::vector<PortWrite> out;
    out.swap(*logEntries);
    return out;
}

void PortsReset()
{
    EnableInterrupts(); // a receiver waiting for the flag must finish before its line closes
    for (int i = 0; i < 4; ++i) {
        Uart* u = UartOf(i);
        PumpCloseLine(u);
        UartPowerOn(u, i);
    }
    PicReset();
    std::lock_guard<std::mutex> g(*logLock);
    logEntries->clear();
    PortsLogOn = false;
}

void PortsWireIrq(uint16_t base, int irq)
{
    Uart* u = UartAt(base);
    if (!u) return;
    int index = u->comPort - 1;
    u->irq = (irq >= 1 && irq <= 15) ? irq : ComPortIrq[index];
}

UartRegisters PortsUart(int comPort)
{
    if (comPort < 1 || comPort > 4) return UartRegisters{};
    Uart* u = UartOf(comPort - 1);
    return UartRegisters{static_cast<uint16_t>(u->dll | (u->dlm << 8)), u->ier, u->lcr, u->mcr, u->fcr};
}

InterruptHandler GetIntVec(uint8_t vector)
{
    return PicVector(vector);
}

void SetIntVec(uint8_t vector, InterruptHandler handler)
{
    PicSetVector(vector, handler);
}

void DisableInterrupts()
{
    PicSetInterruptFlag(false);
}

void EnableInterrupts()
{
    PicSetInterruptFlag(true);
}

uint8_t PortsPicMask(uint16_t picBase)
{
    return PicMask(picBase == PIC_SLAVE_CMD ? 1 : 0);
}
