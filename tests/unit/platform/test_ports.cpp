// The UART and interrupt controller models and the lines under them, driven
// at register level without the serial driver.
#include "platform/idle.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/uart_regs.h"
#include "tests/unit/platform/line_support.h"
#include "tests/unit/platform/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <csignal>
#include <termios.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint16_t Com1 = ComPortBase[0];
constexpr uint8_t Com1Vector = PicVectorOfIrq(4);

std::atomic<int> interruptCount{0};
std::mutex receivedLock;
std::string receivedBytes; // appended by the handler
// While this is false the handler returns without the end-of-interrupt, which leaves IRQ 4 in
// service at the controller.
std::atomic<bool> sendEoi{true};

std::string Received()
{
    std::lock_guard<std::mutex> g(receivedLock);
    return receivedBytes;
}

void TestHandler()
{
    interruptCount++;
    // One interrupt may stand for several bytes, so the handler reads until the data-ready bit is
    // clear. The lock covers just the append, not the port reads.
    while (PortIn(Com1 + UART_LSR) & UART_LSR_DR) {
        uint8_t b = PortIn(Com1 + UART_RX);
        std::lock_guard<std::mutex> g(receivedLock);
        receivedBytes += static_cast<char>(b);
    }
    if (sendEoi) PortOut(PIC_MASTER_CMD, PIC_EOI);
}

// A fixed pause for checks that nothing happens; where something must happen, the tests wait for
// the condition with WaitFor instead.
void SettleMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class PortsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test begins with reset ports and COM1 on a line in memory, which it can feed with
        // LinePushInput and empty with LineTakeOutput. Tests on a real descriptor bind COM1 again
        // over it.
        PortsReset();
        LineBindMemory(1);
        interruptCount = 0;
        receivedBytes.clear();
        sendEoi = true;
    }
    void TearDown() override { PortsReset(); }

    // What ComOpen does, by hand: handler on IRQ 4, receive interrupt on.
    void EnableReceive()
    {
        // The handler goes in before any gate opens, since a waiting byte may interrupt as soon as
        // the last one does. The mask is read, changed and written back, which clears the bit of
        // IRQ 4 and keeps the others.
        SetIntVec(Com1Vector, TestHandler);
        PortOut(Com1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
        PortOut(Com1 + UART_IER, UART_IER_RDI);
        PortOut(PIC_MASTER_IMR, PortIn(PIC_MASTER_IMR) & ~PicIrqBit(4));
    }
};

TEST_F(PortsTest, DivisorLatchAndLineControl)
{
    // With DLAB set, the first two register addresses are the halves of the divisor: 0x01 and 0x30
    // make 0x130. Writing 0x1E, whose top bit is clear, turns DLAB off again, and the address that
    // was DLM is then IER, as the write of 0x05 shows.
    PortOut(Com1 + UART_LCR, UART_LCR_DLAB | UART_LCR_WLEN8);
    PortOut(Com1 + UART_DLL, 0x30);
    PortOut(Com1 + UART_DLM, 0x01);
    PortOut(Com1 + UART_LCR, 0x1E); // 7 data bits, even parity, 2 stop bits
    UartRegisters r = PortsUart(1);
    EXPECT_EQ(r.divisor, 0x130);
    EXPECT_EQ(r.lcr, 0x1E);
    EXPECT_EQ(r.ier, 0x00) << "the divisor high byte is not IER";
    PortOut(Com1 + UART_IER, 0x05);
    EXPECT_EQ(PortsUart(1).ier, 0x05);
    EXPECT_EQ(PortsUart(1).divisor, 0x130);
}

TEST_F(PortsTest, ReceivedBytesRaiseTheInterruptOnlyWhenEverythingAllowsIt)
{
    SetIntVec(Com1Vector, TestHandler);
    // The byte is in the line before any gate opens. The steps below open them one after another,
    // so the byte must be held until the last and must not be lost on the way.
    LinePushInput(1, "a");
    // IER, OUT2 and the PIC mask are each still closed.
    PortOut(Com1 + UART_IER, UART_IER_RDI);
    PortOut(Com1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
    SettleMs(50);
    EXPECT_EQ(interruptCount, 0) << "OUT2 off";
    PortOut(Com1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
    SettleMs(50);
    EXPECT_EQ(interruptCount, 0) << "IRQ 4 masked";
    // Comes before the mask is cleared, or the waiting byte would interrupt right there and this
    // last gate could not be tested.
    DisableInterrupts();
    PortOut(PIC_MASTER_IMR, PortIn(PIC_MASTER_IMR) & ~PicIrqBit(4));
    SettleMs(50);
    EXPECT_EQ(interruptCount, 0) << "interrupts disabled";
    EnableInterrupts();
    // The handler counts itself before it reads: wait for what it read.
    EXPECT_TRUE(WaitFor([] { return Received() == "a"; })) << Received();
}

TEST_F(PortsTest, NoFurtherInterruptUntilEndOfInterrupt)
{
    // The handler still reads x but sends no end-of-interrupt, so y has to wait although every
    // other gate is open.
    sendEoi = false;
    EnableReceive();
    LinePushInput(1, "x");
    ASSERT_TRUE(WaitFor([] { return interruptCount == 1; }));
    LinePushInput(1, "y");
    SettleMs(50);
    EXPECT_EQ(interruptCount, 1);
    EXPECT_EQ(Received(), "x");
    // Set before the command below: that end-of-interrupt releases the interrupt for y, whose
    // handler has to send its own.
    sendEoi = true;
    PortOut(PIC_MASTER_CMD, PIC_EOI);
    ASSERT_TRUE(WaitFor([] { return Received() == "xy"; }));
}

TEST_F(PortsTest, ManyBytesArriveInOrderThroughTheFifo)
{
    EnableReceive();
    PortOut(Com1 + UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_14);
    std::string bytes;
    // Steps of 7 run through all 256 byte values before they repeat, so a lost or swapped byte
    // shows. 600 is 42 times 14 plus 12: the last bytes do not fill a trigger level and still must
    // arrive.
    for (int i = 0; i < 600; ++i) bytes += static_cast<char>(i * 7);
    LinePushInput(1, bytes);
    ASSERT_TRUE(WaitFor([&] { return Received().size() == bytes.size(); }));
    EXPECT_EQ(Received(), bytes);
    EXPECT_EQ(PortIn(Com1 + UART_IIR) & UART_IIR_FIFO, UART_IIR_FIFO) << "FIFOs reported on";
}

TEST_F(PortsTest, InterruptIdentification)
{
    EXPECT_EQ(PortIn(Com1 + UART_IIR), UART_IIR_NO_INT);
    PortOut(Com1 + UART_LCR, UART_LCR_WLEN8);
    LinePushInput(1, "z");
    ASSERT_TRUE(WaitFor([] { return (PortIn(Com1 + UART_LSR) & UART_LSR_DR) != 0; }));
    EXPECT_EQ(PortIn(Com1 + UART_IIR), UART_IIR_NO_INT) << "received data, but its interrupt is not enabled";
    // The byte is already there, so enabling its interrupt is enough to have it reported; reading
    // RX then clears both the report and the data-ready bit.
    PortOut(Com1 + UART_IER, UART_IER_RDI);
    EXPECT_EQ(PortIn(Com1 + UART_IIR), UART_IIR_RDI);
    EXPECT_EQ(PortIn(Com1 + UART_RX), 'z');
    EXPECT_EQ(PortIn(Com1 + UART_IIR), UART_IIR_NO_INT);
    EXPECT_EQ(PortIn(Com1 + UART_LSR) & UART_LSR_DR, 0);
}

TEST_F(PortsTest, TransmitIsBatchedUntilFlushedAndKeepsEveryByteInOrder)
{
    // THRE says the holding register takes another byte, TEMT that nothing is left to send. Until
    // the flush THRE alone is on, so a sender can go on while the bytes collect.
    constexpr uint8_t Empty = UART_LSR_THRE | UART_LSR_TEMT;
    EXPECT_EQ(PortIn(Com1 + UART_LSR) & Empty, Empty);
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
    for (char c : bytes) PortOut(Com1 + UART_TX, static_cast<uint8_t>(c));
    EXPECT_EQ(PortIn(Com1 + UART_LSR) & Empty, UART_LSR_THRE) << "THR empty, transmitter busy";
    PlatformFlushAll(); // the idle flush hook
    EXPECT_EQ(LineTakeOutput(1), bytes);
    EXPECT_EQ(PortIn(Com1 + UART_LSR) & Empty, Empty);
}

TEST_F(PortsTest, StringOutputIsTheSameAsEachByteInTurn)
{
    // Across the end of the transmit buffer, logged byte by byte.
    std::string first(60000, 'a'), second;
    // With 60000 bytes gone before, these 10000 run up to 70000, past the buffer's 65536.
    for (int i = 0; i < 10000; ++i) second += static_cast<char>(i * 7);
    PortOutString(Com1 + UART_TX, reinterpret_cast<const uint8_t*>(first.data()), first.size());
    EXPECT_EQ(LineTakeOutput(1), first);
    PortsLogStart();
    PortOutString(Com1 + UART_TX, reinterpret_cast<const uint8_t*>(second.data()), second.size());
    std::vector<PortWrite> log = PortsLogTake();
    ASSERT_EQ(log.size(), second.size());
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].port, Com1 + UART_TX);
        EXPECT_EQ(log[i].value, static_cast<uint8_t>(second[i]));
    }
    EXPECT_EQ(LineTakeOutput(1), second);

    // Another register, or THR's address with DLAB set, takes each byte in turn.
    const uint8_t divisor[] = {0x30, 0x01, 0x60};
    PortOut(Com1 + UART_LCR, UART_LCR_DLAB | UART_LCR_WLEN8);
    // All three bytes go to the same register, the low half of the divisor, so the last one, 0x60,
    // remains and nothing is sent.
    PortOutString(Com1 + UART_DLL, divisor, sizeof divisor);
    PortOut(Com1 + UART_LCR, UART_LCR_WLEN8);
    EXPECT_EQ(PortsUart(1).divisor, 0x60);
    EXPECT_EQ(LineTakeOutput(1), "");

    // A full buffer takes what fits; the rest is lost as with a full THR.
    std::string many(70000, 'z');
    // The buffer holds 65536 bytes, so 70000 - 65536 = 4464 of these are dropped.
    PortOutString(Com1 + UART_TX, reinterpret_cast<const uint8_t*>(many.data()), many.size());
    EXPECT_EQ(LineTakeOutput(1), std::string(65536, 'z'));
}

TEST_F(PortsTest, ModemStatusFollowsTheLine)
{
    // Reading MSR clears its change bits. This first read throws away those left from the setup;
    // each later one reports just what changed since the read before.
    PortIn(Com1 + UART_MSR);
    EXPECT_EQ(PortIn(Com1 + UART_MSR), UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD) << "no change";
    LineSetCarrier(1, false);
    EXPECT_EQ(PortIn(Com1 + UART_MSR), UART_MSR_CTS | UART_MSR_DDSR | UART_MSR_DDCD) << "DCD and DSR dropped";
    LineSetCts(1, false);
    EXPECT_EQ(PortIn(Com1 + UART_MSR), UART_MSR_DCTS);
    EXPECT_EQ(PortIn(Com1 + UART_MSR), 0x00);
}

TEST_F(PortsTest, PicMasksAndVectors)
{
    EXPECT_EQ(PortsPicMask(PIC_MASTER_CMD), PortIn(PIC_MASTER_IMR));
    PortOut(PIC_SLAVE_IMR, 0xFB);
    EXPECT_EQ(PortIn(PIC_SLAVE_IMR), 0xFB);
    EXPECT_EQ(PortsPicMask(PIC_SLAVE_CMD), 0xFB);
    EXPECT_EQ(GetIntVec(0x72), nullptr);
    SetIntVec(0x72, TestHandler);
    EXPECT_EQ(GetIntVec(0x72), TestHandler);
}

TEST_F(PortsTest, PausedReceiveLeavesBytesInTheLine)
{
    EnableReceive();
    PortsPauseReceive();
    // Every interrupt gate is open here, so the pause alone keeps the bytes back, and resuming
    // delivers them with no new input.
    LinePushInput(1, "held");
    SettleMs(50);
    EXPECT_EQ(interruptCount, 0);
    PortsResumeReceive();
    ASSERT_TRUE(WaitFor([] { return Received() == "held"; }));
}

TEST_F(PortsTest, PortsConfigBindsPorts)
{
    std::string dir, old;
    ASSERT_TRUE(EnterScratchDir("ports-cfg-", dir, old));
    // The lines try a comment, lower case with spaces round the equals sign, a port number out of
    // range and a port without a target. COM4 therefore still has /dev/ttyS3.
    WriteFileBytes("ports.cfg", "; sysop notes\r\nCOM2=stdio\r\ncom3 = fd:5 \r\nCOM9=/dev/null\r\nCOM4\r\n");
    LineLoadPortsConfig();
    EXPECT_EQ(LineTarget(2), "stdio");
    EXPECT_EQ(LineTarget(3), "fd:5");
    EXPECT_EQ(LineTarget(4), "/dev/ttyS3");
    EXPECT_TRUE(LineUsesStdio());
    LineBind(2, "/dev/ttyUSB0");
    EXPECT_EQ(LineTarget(2), "/dev/ttyUSB0");
    EXPECT_FALSE(LineUsesStdio());
    LineBind(3, "");
    EXPECT_TRUE(LeaveScratchDir(dir, old));
}

TEST_F(PortsTest, ALineThatCannotOpenSaysWhy)
{
    LineBind(2, "/nonexistent/ttyQ9");
    std::string why;
    EXPECT_TRUE(PortsLineFailed(ComPortBase[1], why));
    EXPECT_EQ(why, "Unable to open COM2 line '/nonexistent/ttyQ9': No such file or directory");
    EXPECT_EQ(PortIn(ComPortBase[1] + UART_MSR) & UART_MSR_DCD, 0) << "no carrier on a line that is not there";
    LineBind(2, "fd:987");
    EXPECT_TRUE(PortsLineFailed(ComPortBase[1], why));
    EXPECT_EQ(why, "Unable to open COM2 line 'fd:987': Bad file descriptor");
    // Left as PORTS.CFG says when the drop file names no descriptor.
    LineBind(2, "raw:dropfile");
    EXPECT_TRUE(PortsLineFailed(ComPortBase[1], why));
    EXPECT_EQ(why, "Unable to open COM2 line 'raw:dropfile': only DOOR32.SYS names a descriptor");
    LineBind(2, "");
}

// An inherited socket: bytes both ways, batching, carrier loss at close.
TEST_F(PortsTest, SocketLine)
{
    // sv[0] becomes COM1 and sv[1] plays the caller.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    LineBind(1, "fd:" + std::to_string(sv[0]));
    EnableReceive();
    EXPECT_EQ(PortIn(Com1 + UART_MSR) & (UART_MSR_DCD | UART_MSR_CTS), UART_MSR_DCD | UART_MSR_CTS);

    ASSERT_EQ(write(sv[1], "hi", 2), 2);
    ASSERT_TRUE(WaitFor([] { return Received() == "hi"; }));

    for (char c : std::string("out")) PortOut(Com1 + UART_TX, static_cast<uint8_t>(c));
    pollfd p{sv[1], POLLIN, 0};
    // Nothing may arrive within these 100 ms, while the 10000 ms below are just an upper limit for
    // a slow machine.
    EXPECT_EQ(poll(&p, 1, 100), 0) << "held back until a flush";
    PlatformFlushAll();
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char buf[16];
    ASSERT_EQ(read(sv[1], buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "out");

    close(sv[1]);
    ASSERT_TRUE(WaitFor([] { return (PortIn(Com1 + UART_MSR) & UART_MSR_DCD) == 0; })) << "carrier loss seen";
    PortsReset();
    close(sv[0]);
}

// Standard I/O as the line, on a terminal: raw while open, its own modes
// back afterwards; SIGHUP is carrier loss.
TEST_F(PortsTest, StdioLineOnATerminal)
{
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Text still buffered for stdout would otherwise come out on the pty once descriptor 1 is
    // switched.
    std::fflush(stdout);
    int savedIn = dup(0), savedOut = dup(1);
    dup2(slave, 0);
    dup2(slave, 1);
    termios before;
    tcgetattr(0, &before);
    ASSERT_TRUE(before.c_lflag & ICANON);

    LineBind(1, "stdio");
    EnableReceive();
    termios during;
    tcgetattr(0, &during);
    // Results go into variables and are checked after descriptors 0 and 1 are back, because a
    // failed expectation prints to stdout, which is the pty for now.
    bool rawWhileOpen = !(during.c_lflag & (ICANON | ECHO)) && !(during.c_oflag & OPOST);
    ssize_t wrote = write(master, "in\n", 3);
    bool gotInput = WaitFor([] { return Received() == "in\n"; });
    for (char c : std::string("out\n")) PortOut(Com1 + UART_TX, static_cast<uint8_t>(c));
    PlatformFlushAll();
    char buf[16] = {};
    pollfd p{master, POLLIN, 0};
    ssize_t n = poll(&p, 1, 10000) == 1 ? read(master, buf, sizeof buf) : 0;
    bool carrierBefore = PortIn(Com1 + UART_MSR) & UART_MSR_DCD;
    // raise returns only after the signal's handler has run, so the very next read of MSR can show
    // the loss.
    raise(SIGHUP);
    bool carrierAfter = PortIn(Com1 + UART_MSR) & UART_MSR_DCD;
    // Closes the line, which puts the terminal's modes back, so it has to come before they are
    // read into after.
    PortsReset();
    termios after;
    tcgetattr(0, &after);

    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);
    close(slave);
    close(master);
    EXPECT_TRUE(rawWhileOpen);
    EXPECT_EQ(wrote, 3);
    EXPECT_TRUE(gotInput);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "out\n") << "no CR added: output processing is off";
    EXPECT_TRUE(carrierBefore);
    EXPECT_FALSE(carrierAfter);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// A terminal bound by its path is a serial port: it takes the UART's speed
// and format. Handed over as fd:N it keeps its own. Either way it is raw
// while open and gets its modes back at close.
TEST_F(PortsTest, TerminalByPathOrHandedOver)
{
    for (bool byPath : {true, false}) {
        SCOPED_TRACE(byPath ? "by path" : "fd:N");
        int master, slave;
        char name[128];
        // The slave stays open here so that its modes can be read both while COM1 has the line and
        // after the reset.
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios before;
        tcgetattr(slave, &before);
        LineBind(1, byPath ? std::string(name) : "fd:" + std::to_string(slave));
        EnableReceive();
        PortOut(Com1 + UART_LCR, UART_LCR_DLAB | UART_LCR_WLEN8);
        PortOut(Com1 + UART_DLL, 48); // 2400 bps
        PortOut(Com1 + UART_DLM, 0);
        PortOut(Com1 + UART_LCR, UART_LCR_WLEN8 | UART_LCR_STOP); // a pty keeps 8N, not parity
        termios during;
        tcgetattr(slave, &during);
        PortsReset();
        termios after;
        tcgetattr(slave, &after);
        // Takes COM1 off the pty before its descriptors are closed, as their numbers may be given
        // out again in the next round.
        LineBindMemory(1);
        close(slave);
        close(master);

        EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
        if (byPath) {
            EXPECT_EQ(cfgetospeed(&during), B2400);
            EXPECT_TRUE(during.c_cflag & CSTOPB);
        } else {
            EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before));
            EXPECT_EQ(during.c_cflag & CSTOPB, before.c_cflag & CSTOPB);
        }
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
}

// The flow reads the line while it sleeps, and while it is busy sending: a
// full batch of output looks at the line's input too.
TEST_F(PortsTest, BytesArriveWhetherTheFlowSleepsOrIsBusy)
{
    EnableReceive();
    LinePushInput(1, "a");
    ASSERT_TRUE(WaitFor([] { return Received() == "a"; }));
    LinePushInput(1, "b"); // no idle call from here on: the flow is busy sending
    // 70000 writes are more than the 65536 bytes of the transmit buffer, so a full batch has to go
    // out within the loop, which ends early once b has arrived.
    for (int i = 0; i < 70000 && Received() != "ab"; ++i) PortOut(Com1 + UART_TX, static_cast<uint8_t>('0' + i % 10));
    EXPECT_EQ(Received(), "ab");
}

// An idle call with interrupts disabled leaves the bytes to the handler
// once they are enabled again.
TEST_F(PortsTest, IdleWithInterruptsDisabledRunsNoHandler)
{
    EnableReceive();
    DisableInterrupts();
    LinePushInput(1, "q");
    // With interrupts off no handler can end the idle call, so it gets a wake time 50 ms away.
    IdleWakeAt(MonotonicMs() + 50);
    PlatformIdle();
    EXPECT_EQ(Received(), "");
    EnableInterrupts();
    EXPECT_TRUE(WaitFor([] { return Received() == "q"; })) << Received();
}

// A flush never waits on a line that takes nothing now: what the line does
// not take goes on at the door's waits, after what it took, once the caller
// reads again.
TEST_F(PortsTest, AFlushOnAFullLineReturnsAndTheRestFollowsInOrder)
{
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    LineBind(1, name);
    EXPECT_EQ(PortIn(Com1 + UART_LSR) & UART_LSR_TEMT, UART_LSR_TEMT); // the line opens raw
    // A second, non-blocking descriptor fills the pty: its write fails when there is no room,
    // where a blocking one would hang. It comes after the read of LSR, which has opened the line
    // and made it raw.
    int filler = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    std::string expected;
    char block[1024];
    for (int i = 0;; ++i) {
        std::memset(block, 'A' + i % 26, sizeof block);
        ssize_t n = write(filler, block, sizeof block);
        if (n <= 0) break;
        // A write may take less than the whole block, so just the n bytes it took are expected
        // back.
        expected.append(block, n);
    }
    close(filler);
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>('0' + i % 10);
    for (char c : bytes) PortOut(Com1 + UART_TX, static_cast<uint8_t>(c));
    // Nobody reads the master yet, so a flush that waited for room would never return.
    PlatformFlushAll();
    expected += bytes;

    std::string seen;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.size() < expected.size() && std::chrono::steady_clock::now() < end) {
        // The short wake time brings each idle call back soon after its try at sending; the read
        // below then makes room for more.
        IdleWakeAt(MonotonicMs() + 5);
        PlatformIdle();
        pollfd p{master, POLLIN, 0};
        char buf[4096];
        if (poll(&p, 1, 50) == 1) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) seen.append(buf, n);
        }
    }
    EXPECT_EQ(seen.size(), expected.size());
    // Compared as a bool, so a failure does not print both long strings.
    EXPECT_TRUE(seen == expected) << "bytes lost, doubled or out of order";
    PortsReset();
    close(slave);
    close(master);
}

// A child program (the protocol driver) gets the line: the door's output
// goes first, the child reads what the caller sends meanwhile, and the door
// receives again once it ends.
TEST_F(PortsTest, ChildProgramGetsTheLine)
{
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    LineBind(1, name);
    EnableReceive();
    for (char c : std::string("door:")) PortOut(Com1 + UART_TX, static_cast<uint8_t>(c));

    std::string seen;
    // A thread plays the caller because LineRunProgram returns only when the program has ended,
    // and the program waits for input. The main thread leaves seen alone until the join.
    std::thread caller([&] {
        auto readSome = [&](const std::string& until) {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (seen.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
                pollfd p{master, POLLIN, 0};
                char buf[256];
                if (poll(&p, 1, 50) == 1) {
                    ssize_t n = read(master, buf, sizeof buf);
                    if (n > 0) seen.append(buf, n);
                }
            }
        };
        // The input is held back until the child has shown itself, so it cannot go to the door
        // instead. The newline in it is what ends the shell's read.
        readSome("child");
        ASSERT_EQ(write(master, "abc\n", 4), 4);
        readSome("got abc");
    });
    int status = LineRunProgram(1, "/bin/sh", {"-c", "printf child; read x; printf \"got $x\""});
    caller.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen, "door:childgot abc");
    EXPECT_EQ(Received(), "") << "the child's input was not the door's";

    ASSERT_EQ(write(master, "back", 4), 4);
    ASSERT_TRUE(WaitFor([] { return Received() == "back"; }));
    PortsReset();
    close(master);
}

} // namespace
