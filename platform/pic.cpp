// The 8259 interrupt controllers (master and cascaded slave), the vector
// table and the interrupt flag: an IRQ reaches its handler when its mask bit
// is clear and no level of the same or higher priority is in service, until
// the handler sends its end of interrupt.
#include "platform/pic.h"

#include "platform/uart.h"
#include "platform/uart_regs.h"


namespace {

constexpr uint8_t MasterMaskAtStart = 0xB8; // as a PC BIOS leaves it
constexpr uint8_t SlaveMaskAtStart = 0xFF;

// The interrupt flag: while it is clear (CLI) no handler runs; an interrupt
// that waits then is delivered at the line pump's next step after STI.
bool inInterrupt = false;
bool interruptsDisabled = false;

InterruptHandler vectors[256];
uint8_t picImr[2] = {MasterMaskAtStart, SlaveMaskAtStart};
uint8_t picInService[2] = {0, 0};

// Any IRQ of the same or higher priority (lower number) in service blocks.
bool BlockedByService(uint8_t inService, int level)
{
    return (inService & ((2u << level) - 1)) != 0;
}

bool Accepts(int irq)
{
    if (irq < 0 || irq > 15 || irq == PIC_CASCADE_IRQ) return false;
    if (irq < 8) {
        if ((picImr[0] & PicIrqBit(irq)) || BlockedByService(picInService[0], irq)) return false;
    } else {
        if ((picImr[1] & PicIrqBit(irq)) || (picImr[0] & PicIrqBit(PIC_CASCADE_IRQ))) return false;
        if (BlockedByService(picInService[1], irq - 8) || BlockedByService(picInService[0], PIC_CASCADE_IRQ))
            return false;
    }
    return vectors[PicVectorOfIrq(irq)] != nullptr;
}

void EndOfInterrupt(int pic, uint8_t command)
{
    uint8_t isr = picInService[pic];
    if (command == PIC_EOI) {
        isr &= static_cast<uint8_t>(isr - 1); // the highest-priority bit in service
    } else if ((command & PIC_OCW2_KIND) == PIC_SPECIFIC_EOI) {
        isr &= static_cast<uint8_t>(~(1u << (command & 7)));
    } else {
        return;
    }
    picInService[pic] = isr;
}

} // namespace

uint8_t PicIn(uint16_t port)
{
    switch (port) {
    case PIC_MASTER_IMR: return picImr[0];
    case PIC_SLAVE_IMR: return picImr[1];
    default: return 0;
    }
}

void PicOut(uint16_t port, uint8_t value)
{
    switch (port) {
    case PIC_MASTER_IMR: picImr[0] = value; return;
    case PIC_SLAVE_IMR: picImr[1] = value; return;
    case PIC_MASTER_CMD: EndOfInterrupt(0, value); return;
    case PIC_SLAVE_CMD: EndOfInterrupt(1, value); return;
    default: return;
    }
}

bool PicRaise(int irq, const Uart* u)
{
    if (interruptsDisabled || inInterrupt || !UartWantsInterrupt(u) || !Accepts(irq)) return false;
    if (irq < 8) {
        picInService[0] |= PicIrqBit(irq);
    } else {
        picInService[1] |= PicIrqBit(irq);
        picInService[0] |= PicIrqBit(PIC_CASCADE_IRQ);
    }
    InterruptHandler handler = vectors[PicVectorOfIrq(irq)];
    inInterrupt = true;
    handler();
    inInterrupt = false;
    return true;
}

bool PicInHandler()
{
    return inInterrupt;
}

bool PicInterruptsDisabled()
{
    return interruptsDisabled;
}

void PicReset()
{
    inInterrupt = false;
    interruptsDisabled = false;
    for (auto& v : vectors) v = nullptr;
    picImr[0] = MasterMaskAtStart;
    picImr[1] = SlaveMaskAtStart;
    picInService[0] = 0;
    picInService[1] = 0;
}

InterruptHandler PicVector(uint8_t vector)
{
    return vectors[vector];
}

void PicSetVector(uint8_t vector, InterruptHandler handler)
{
    vectors[vector] = handler;
}

void PicSetInterruptFlag(bool on)
{
    if (inInterrupt) return; // CLI or STI inside a handler changes nothing
    interruptsDisabled = !on;
}

uint8_t PicMask(int pic)
{
    return picImr[pic];
}
