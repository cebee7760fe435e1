// The serial port driver: the PC UART and interrupt controller programmed
// through port I/O, a 1024-byte receive ring filled by ComInterrupt.
#pragma once
#include "platform/uart_regs.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

void ComOpen(int16_t port);
void ComClose();
void ComSetLine(int32_t speed, int16_t dataBits, int16_t parity, int16_t stopBits);
void ComSetSpeed(int32_t speed);
void ComSetFormat(int16_t dataBits, int16_t parity, int16_t stopBits);
void ComSetFifo(int16_t level);
bool ComCharReady();
int16_t ComReadByte();
bool ComCarrier();
void ComSendByte(uint8_t b);
void ComSendText(const std::string& text);
void ComInterrupt();
bool ComIsOpen();

// A send that waits on the caller (XOFF held, CTS low, a line that takes
// nothing) calls this on each pass with the DOS second since which the line
// has taken nothing: it may end the door (the sysop's F9, the caller's time,
// the inactivity limit) and returns the MonotonicMs moment to look again, or
// -1. Set by the console.
extern int64_t (*ComSendWaitLimit)(int32_t stalledSince);
// A send held by the caller's XOFF asks this on each pass of its wait; true
// drops the rest of that send. Set by a relay whose other end may go away
// meanwhile (null: never).
extern bool (*ComSendAbandon)();

// Once the door is ending (ExitEnding) sends no longer wait for XON and all
// of them share the small budget of an ending door.

// True when ComOpen could not open the port's line; why holds the start-up
// message (without the two BELs), e.g. "\xfe ERROR: Unable to open COM1 line
// '/dev/ttyS0': No such file or directory".
bool ComOpenFailed(std::string& why);

// Run a program with the open port's line as its standard input and output
// (the protocol driver, LineRunProgram); afterwards the ring is emptied, so
// nothing the other end sent is taken for keys. Without an open port the
// program runs on the door's own standard I/O. Returns the exit status, or -1
// when it could not be started. fileSizeLimit (0: none) is the largest file
// the program may write.
struct DosExecWatch;
int ComRunProgram(const std::string& program, const std::vector<std::string>& args, int64_t fileSizeLimit = 0,
                  const DosExecWatch* watch = nullptr);

// Driver state, exposed for tests.
constexpr int ComRingSize = 1024;
struct ComDriverState {
    bool open = false;
    uint16_t base = 0;
    uint8_t vector = 0;
    uint8_t irqBit = 0;                // the IRQ's bit in its controller's mask register
    uint16_t picBase = PIC_MASTER_CMD; // the controller's command port
    bool onSlave = false;
    void (*savedVector)() = nullptr;
    uint8_t ring[ComRingSize]{};
    std::atomic<uint16_t> readIndex{0};    // main flow only
    std::atomic<uint16_t> writeIndex{0};   // interrupt only
    std::atomic<bool> xoffReceived{false}; // interrupt only
    size_t txFifo = 1;                     // bytes THR takes per THRE: the FIFO's depth with the FIFOs on
};
extern ComDriverState ComState;
