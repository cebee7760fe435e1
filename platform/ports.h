// PC port I/O, interrupt vectors and the interrupt flag, backed by models of
// the 8250/16550 UART (COM1-COM4) and the two 8259 interrupt controllers.
// Each COM port is bound to a Linux line (line.h); a receiver thread on the
// line raises the port's interrupt when data is pending and IER, MCR OUT2
// and the PIC mask allow it.
#pragma once
#include <cstdint>

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

using InterruptHandler = void (*)();
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// The CPU interrupt flag; while disabled no handler runs.
void DisableInterrupts();
void EnableInterrupts();

// Pause and resume the delivery of received bytes (while a child program
// owns the line); bytes stay in the line until resumed.
void PortsPauseReceive();
void PortsResumeReceive();
