// PC port I/O, interrupt vectors and the interrupt flag, backed by models of
// the 8250/16550 UART (COM1-COM4) and the two 8259 interrupt controllers.
// Each COM port is bound to a Linux line (line.h); the line pump raises the
// port's interrupt at the door's waits when data is pending and IER, MCR
// OUT2, the PIC mask and the interrupt flag allow it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <cstddef>

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
// count bytes to one port, as the PC's REP OUTSB: the same as a PortOut of
// each in turn. A UART's THR takes them in one piece.
void PortOutString(uint16_t port, const uint8_t* bytes, size_t count);

using InterruptHandler = void (*)();
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// The CPU interrupt flag; while disabled no handler runs.
void DisableInterrupts();
void EnableInterrupts();

// Pause and resume the delivery of received bytes (while a child program
// owns the line); bytes stay in the line until resumed. Pausing first sends
// what the door wrote (bounded wait); resuming takes the line back from the
// child (LineReapplyModes: its modes, the end of a telnet relay).
void PortsPauseReceive();
void PortsResumeReceive();
// While paused: what the UART of the port holds in its receive FIFO is dropped.
void PortsDropReceived(int comPort);

// The UART's interrupt line. A PC's COM port is jumpered to an IRQ; here the
// driver says which one it was told (0 for the port's standard IRQ).
void PortsWireIrq(uint16_t base, int irq);

// True when the line bound to the UART at base could not be opened; why
// then says e.g. "Unable to open COM1 line '/dev/ttyS0': No such file or
// directory". Opens the line if no register of the UART was touched yet.
bool PortsLineFailed(uint16_t base, std::string& why);

// Transmit batching: bytes written to THR wait in the line's buffer until a
// batch fills or a wait flushes it (what the line takes at once; the rest
// goes as the wait sees room). PortsDrainOutput waits (bounded) until every
// byte written so far has gone to the line, or the peer is gone.
void PortsFlushOutput();
bool PortsDrainOutput(int timeoutMs);
// The end of the program (Halt, set as the exit chain's lines' end): what
// waits goes to every line with carrier (three seconds in all at most), then
// every terminal gets its modes back.
void PortsEndOfProgram();

// The kernel step's part (idle.cpp): the lines' descriptors to poll (up to
// max; returns how many) and the longest the poll may sleep (-1: no limit);
// after the poll, with what it found, the bytes moved and the receive
// interrupts delivered. PumpDeliverWaiting delivers what the FIFOs hold
// from while interrupts were off: true when a handler ran.
struct pollfd;
int PumpWatch(pollfd* fds, int max);
int PumpWatchTimeoutMs();
void PumpStep(const pollfd* fds, int count);
bool PumpDeliverWaiting();

// Tests: the model's state, and a log of every register write.
struct PortWrite {
    uint16_t port;
    uint8_t value;
};
void PortsLogStart();
std::vector<PortWrite> PortsLogTake();
struct UartRegisters {
    uint16_t divisor;
    uint8_t ier, lcr, mcr, fcr;
};
UartRegisters PortsUart(int comPort);
uint8_t PortsPicMask(uint16_t picBase);
// Close every line, power the UARTs and controllers up again, clear vectors.
void PortsReset();

// Platform internal: the binding of a port changed; its line is closed and
// the next register access opens the new one.
void PortsLineRebound(int comPort);
