// Register offsets and bits of the 8250/16550 UART and the 8259 interrupt
// controller, as the PC's COM ports and IRQ lines have them.
#pragma once
#include <cstdint>

// UART registers, as offsets from the port's base; DLL and DLM while
// UART_LCR_DLAB is set.
constexpr uint16_t UART_RX = 0;  // receive buffer (read)
constexpr uint16_t UART_TX = 0;  // transmit holding (write)
constexpr uint16_t UART_DLL = 0; // divisor latch, low byte
constexpr uint16_t UART_IER = 1;
constexpr uint16_t UART_DLM = 1; // divisor latch, high byte
constexpr uint16_t UART_IIR = 2; // read
constexpr uint16_t UART_FCR = 2; // write
constexpr uint16_t UART_LCR = 3;
constexpr uint16_t UART_MCR = 4;
constexpr uint16_t UART_LSR = 5;
constexpr uint16_t UART_MSR = 6;
constexpr uint16_t UART_SCR = 7;

constexpr uint8_t UART_IER_RDI = 0x01;  // received data available
constexpr uint8_t UART_IER_MASK = 0x0F; // the bits an 8250 keeps

constexpr uint8_t UART_IIR_NO_INT = 0x01;
constexpr uint8_t UART_IIR_ID = 0x07; // interrupt identity (with NO_INT)
constexpr uint8_t UART_IIR_RDI = 0x04;
constexpr uint8_t UART_IIR_FIFO = 0xC0; // FIFOs enabled

constexpr uint8_t UART_FCR_ENABLE_FIFO = 0x01;
constexpr uint8_t UART_FCR_CLEAR_RCVR = 0x02;
constexpr uint8_t UART_FCR_TRIGGER_1 = 0x00;
constexpr uint8_t UART_FCR_TRIGGER_4 = 0x40;
constexpr uint8_t UART_FCR_TRIGGER_8 = 0x80;
constexpr uint8_t UART_FCR_TRIGGER_14 = 0xC0;
constexpr uint8_t UART_FCR_KEPT = 0xC9; // the bits that read back in the model

// With the FIFOs on, THRE says the whole transmit FIFO is free. The model's
// UART has the deep transmit FIFO of the 16C950-class parts (a 16550 has 16),
// so a driver gives it up to 128 bytes a load; receiving keeps the 16550's
// 16-byte FIFO and trigger levels.
constexpr uint32_t UART_TX_FIFO_DEPTH = 128;

constexpr uint8_t UART_LCR_WLEN5 = 0x00; // word length 5..8: WLEN5 + bits - 5
constexpr uint8_t UART_LCR_WLEN8 = 0x03;
constexpr uint8_t UART_LCR_WLEN = 0x03;
constexpr uint8_t UART_LCR_STOP = 0x04; // two stop bits
constexpr uint8_t UART_LCR_PARITY = 0x08;
constexpr uint8_t UART_LCR_EPAR = 0x10; // even parity
constexpr uint8_t UART_LCR_DLAB = 0x80;
constexpr uint8_t UART_LCR_FORMAT = 0x3F; // word length, stop bits, parity

constexpr uint8_t UART_MCR_DTR = 0x01;
constexpr uint8_t UART_MCR_RTS = 0x02;
constexpr uint8_t UART_MCR_OUT1 = 0x04;
constexpr uint8_t UART_MCR_OUT2 = 0x08; // gates the UART's interrupt line on a PC
constexpr uint8_t UART_MCR_MASK = 0x1F;

constexpr uint8_t UART_LSR_DR = 0x01;   // data ready
constexpr uint8_t UART_LSR_THRE = 0x20; // transmit holding register empty
constexpr uint8_t UART_LSR_TEMT = 0x40; // transmitter empty

constexpr uint8_t UART_MSR_DCTS = 0x01;
constexpr uint8_t UART_MSR_DDSR = 0x02;
constexpr uint8_t UART_MSR_DDCD = 0x08;
constexpr uint8_t UART_MSR_CTS = 0x10;
constexpr uint8_t UART_MSR_DSR = 0x20;
constexpr uint8_t UART_MSR_DCD = 0x80;

// The UART's input clock over 16: the speed at divisor 1.
constexpr long UART_BASE_BAUD = 115200;

// The PC's COM1-COM4: base ports and the IRQs they are jumpered to as standard.
inline constexpr uint16_t ComPortBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr int ComPortIrq[4] = {4, 3, 4, 3};

// The two 8259s: command port (ICW1, OCW2, OCW3) and data port (ICW2-4, and
// OCW1, the interrupt mask register).
constexpr uint16_t PIC_MASTER_CMD = 0x20;
constexpr uint16_t PIC_MASTER_IMR = 0x21;
constexpr uint16_t PIC_SLAVE_CMD = 0xA0;
constexpr uint16_t PIC_SLAVE_IMR = 0xA1;
constexpr uint16_t PIC_IMR_OFFSET = 1; // from a command port to its mask register

// OCW2: end of interrupt, the highest in service or a specific level.
constexpr uint8_t PIC_EOI = 0x20;
constexpr uint8_t PIC_SPECIFIC_EOI = 0x60; // | level
constexpr uint8_t PIC_OCW2_KIND = 0xF8;

constexpr int PIC_CASCADE_IRQ = 2;          // the slave's line on the master
constexpr uint8_t PIC_MASTER_VECTOR = 0x08; // IRQ 0-7
constexpr uint8_t PIC_SLAVE_VECTOR = 0x70;  // IRQ 8-15

// The IRQ's bit in its controller's mask and in-service registers.
constexpr uint8_t PicIrqBit(int irq)
{
    return static_cast<uint8_t>(1u << (irq % 8));
}
constexpr uint8_t PicVectorOfIrq(int irq)
{
    return static_cast<uint8_t>(irq < 8 ? PIC_MASTER_VECTOR + irq : PIC_SLAVE_VECTOR + irq - 8);
}
