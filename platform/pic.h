// The two 8259 interrupt controllers, the interrupt vector table and the
// CPU's interrupt flag. Platform internal; the door's side is in ports.h.
#pragma once
#include "platform/uart_regs.h"

#include <cstdint>

struct Uart;

// The controller's ports (command and mask register of each).
inline bool PicPort(uint16_t port)
{
    return port == PIC_MASTER_CMD || port == PIC_MASTER_IMR || port == PIC_SLAVE_CMD || port == PIC_SLAVE_IMR;
}
uint8_t PicIn(uint16_t port);
void PicOut(uint16_t port, uint8_t value);

// Runs the handler on the IRQ's vector as the CPU would, when the interrupt
// flag, the mask and the levels in service let it through and the UART still
// wants the interrupt. True when the handler ran. Called by the line pump on
// the door's one thread, never from inside a handler.
bool PicRaise(int irq, const Uart* u);
// True while the main flow has interrupts disabled (CLI).
bool PicInterruptsDisabled();
// Masks as a PC BIOS leaves them, nothing in service, no vectors.
void PicReset();
// The vector table, the interrupt flag and a controller's mask (0 master,
// 1 slave), as the port bus gives them to the door (ports.h).
using InterruptHandler = void (*)();
InterruptHandler PicVector(uint8_t vector);
void PicSetVector(uint8_t vector, InterruptHandler handler);
void PicSetInterruptFlag(bool on);
uint8_t PicMask(int pic);
