// The serial driver against the UART and interrupt controller models: what
// it writes to the registers, what reaches the ring, flow control, and a
// real line on a pseudo-terminal.
#include "door/serial.h"
#include "door/session.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/uart_regs.h"
#include "tests/unit/door/caller_support.h"
#include "tests/unit/platform/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// ComPortBase counts from zero, so COM1 is entry 0 and COM4 would be entry 3.
constexpr uint16_t Com1 = ComPortBase[0];
// The modem control bits that must all be set while the port is open. On a PC, OUT2 gates the
// UART's interrupt line, so without it no received byte would raise an interrupt.
constexpr uint8_t McrOpen = UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2;

// Empties the ring by reading until ComReadByte gives -1. The result stays 16 bits wide for that
// test, because narrowed to a signed char first, a byte 0xFF would look like the end.
std::string ReadRing()
{
    std::string out;
    for (int16_t b; (b = ComReadByte()) != -1;) out += static_cast<char>(b);
    return out;
}

// Never meant to run: its address is a recognisable vector, so a test can tell that the driver
// saved and restored exactly what was there.
void Dummy() {}

// Pushes bytes from another thread after a pause, as a caller would.
std::thread PushLater(int comPort, std::string bytes, int ms)
{
    // Captures by copy, since both parameters are gone once this function returns while the thread
    // is still sleeping. The receiver of the thread has to join it.
    return std::thread([=] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        LinePushInput(comPort, bytes);
    });
}

// The driver, the register models, the keyboard queue and DoorSession are all global, so each test
// starts from a closed port, reset registers and fresh memory lines. Tests play the caller through
// the Line functions and look at the result in ComState, the registers or the write log.
class SerialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Closing comes before the reset: a port still open writes its interrupt and modem
        // registers on close, and those writes must not land on freshly reset models.
        ComClose();
        PortsReset();
        KbdClear();
        DoorSession = DoorSessionRecord{};
        // Done after PortsReset, and for all four ports, so that a test which binds COM1 to a path
        // starts from a memory line like the others.
        for (int p = 1; p <= 4; ++p) LineBindMemory(p);
    }
    void TearDown() override
    {
        ComClose();
        PortsReset();
        KbdClear();
    }
    // Gives 19200 8N1, which is divisor 6 and line control 0x03. It returns void because
    // ASSERT_TRUE leaves the function with a plain return.
    void OpenCom1()
    {
        ComOpen(1);
        ComSetLine(19200, 8, 0, 1);
        ASSERT_TRUE(ComIsOpen());
    }
};

// Ports 0 and 5 lie just outside the valid range 1 to 4. Such a number is not reported as an open
// failure: ComOpenFailed stays false, unlike for a valid port whose line cannot be opened.
TEST_F(SerialTest, InvalidPortStaysClosedAndTouchesNothing)
{
    uint8_t master = PortIn(PIC_MASTER_IMR), slave = PortIn(PIC_SLAVE_IMR);
    PortsLogStart();
    for (int port : {0, 5, -1}) {
        ComOpen(static_cast<int16_t>(port));
        EXPECT_FALSE(ComIsOpen()) << port;
        std::string why;
        EXPECT_FALSE(ComOpenFailed(why)) << port;
    }
    // With no port open, setting the line and closing must be silent too, so both run before the
    // log is checked.
    ComSetLine(9600, 8, 0, 1);
    ComClose();
    EXPECT_TRUE(PortsLogTake().empty());
    EXPECT_EQ(PortIn(PIC_MASTER_IMR), master);
    EXPECT_EQ(PortIn(PIC_SLAVE_IMR), slave);
    EXPECT_EQ(GetIntVec(PicVectorOfIrq(4)), nullptr);
    EXPECT_EQ(GetIntVec(PicVectorOfIrq(3)), nullptr);
    EXPECT_FALSE(ComCarrier());
}

// Vectors and masks for every port with its standard IRQ and with IRQ 10
// and 5; the interrupt really arrives there, and close puts all back.
TEST_F(SerialTest, VectorsMasksAndEndOfInterrupt)
{
    struct Case {
        int port;
        int irq;
        uint8_t vector;
        uint16_t maskPort;
        uint8_t bit;
    };
    // An irq of 0 selects the port's standard line, 4 for COM1 and COM3, 3 for COM2 and COM4.
    // Master lines sit at vector 0x08 + IRQ, slave lines at 0x70 + (IRQ - 8), so IRQ 10 gives
    // 0x72. The mask bit counts within its controller: IRQ 10 is bit 2 of the slave, 0x04.
    const Case cases[] = {
        {1, 0, 0x0C, PIC_MASTER_IMR, 0x10}, {2, 0, 0x0B, PIC_MASTER_IMR, 0x08}, {3, 0, 0x0C, PIC_MASTER_IMR, 0x10},
        {4, 0, 0x0B, PIC_MASTER_IMR, 0x08}, {1, 10, 0x72, PIC_SLAVE_IMR, 0x04}, {2, 10, 0x72, PIC_SLAVE_IMR, 0x04},
        {3, 5, 0x0D, PIC_MASTER_IMR, 0x20}, {4, 15, 0x77, PIC_SLAVE_IMR, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("COM" + std::to_string(c.port) + " IRQ " + std::to_string(c.irq));
        PortsReset();
        for (int p = 1; p <= 4; ++p) LineBindMemory(p);
        DoorSession.Irq = static_cast<int16_t>(c.irq);
        SetIntVec(c.vector, Dummy);
        // Masks every slave line first, so that the one bit the driver clears stands out, and
        // gives the known 0xFF that the mask check below compares with.
        PortOut(PIC_SLAVE_IMR, 0xFF);
        uint8_t masterBefore = PortIn(PIC_MASTER_IMR);
        PortsLogStart();
        ComOpen(static_cast<int16_t>(c.port));
        ASSERT_TRUE(ComIsOpen());
        EXPECT_EQ(GetIntVec(c.vector), ComInterrupt);
        EXPECT_EQ(ComState.savedVector, Dummy);
        EXPECT_EQ(PortIn(c.maskPort) & c.bit, 0) << "IRQ unmasked";
        // Putting the cleared bit back must give the earlier mask, which shows that no other line
        // changed. For IRQ 10, 0xFB | 0x04 is 0xFF again.
        EXPECT_EQ(PortIn(c.maskPort) | c.bit, c.maskPort == PIC_MASTER_IMR ? masterBefore : 0xFF) << "only its bit";
        if (c.maskPort == PIC_SLAVE_IMR) {
            EXPECT_EQ(PortIn(PIC_MASTER_IMR), masterBefore) << "cascade left alone";
        }
        EXPECT_EQ(PortsUart(c.port).ier, UART_IER_RDI);
        EXPECT_EQ(PortsUart(c.port).mcr & McrOpen, McrOpen);
        EXPECT_EQ(PortsUart(c.port).fcr, UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_14);

        // Throws away the writes made while opening, so the log taken after the byte holds only
        // what handling it wrote.
        PortsLogTake();
        LinePushInput(c.port, "k");
        ASSERT_TRUE(WaitFor([] { return ComCharReady(); }));
        EXPECT_EQ(ComReadByte(), 'k');
        std::vector<PortWrite> eoi;
        for (const PortWrite& w : PortsLogTake())
            if (w.port == PIC_MASTER_CMD || w.port == PIC_SLAVE_CMD) eoi.push_back(w);
        // A slave interrupt reaches the processor through the master, so both controllers hold it
        // in service and both need an end of interrupt. A master line needs just one.
        if (c.maskPort == PIC_SLAVE_IMR) {
            ASSERT_EQ(eoi.size(), 2u);
            EXPECT_EQ(eoi[0].port, PIC_SLAVE_CMD) << "slave first";
            EXPECT_EQ(eoi[1].port, PIC_MASTER_CMD);
        } else {
            ASSERT_EQ(eoi.size(), 1u);
            EXPECT_EQ(eoi[0].port, PIC_MASTER_CMD);
        }
        for (const PortWrite& w : eoi) EXPECT_EQ(w.value, PIC_EOI);

        ComClose();
        EXPECT_FALSE(ComIsOpen());
        EXPECT_EQ(GetIntVec(c.vector), Dummy);
        EXPECT_NE(PortIn(c.maskPort) & c.bit, 0) << "IRQ masked again";
        UartRegisters r = PortsUart(c.port);
        EXPECT_EQ(r.ier, 0x00);
        // Masking with McrOpen compares the three bits together, so this proves both that DTR
        // stayed and that the other two went.
        EXPECT_EQ(r.mcr & McrOpen, UART_MCR_DTR) << "DTR on, RTS and OUT2 off";
        EXPECT_EQ(r.fcr & UART_FCR_ENABLE_FIFO, 0x00) << "FIFOs off";
    }
}

// The divisor is 115200 / speed in whole numbers: 19200 gives 6, 115200 gives 1, and 230400 falls
// below one and gives 0.
TEST_F(SerialTest, SpeedGivesTheDivisor)
{
    OpenCom1();
    const struct {
        int32_t speed;
        uint16_t divisor;
    } cases[] = {
        {300, 384}, {1200, 96}, {2400, 48}, {9600, 12},  {14400, 8},
        {19200, 6}, {38400, 3}, {57600, 2}, {115200, 1}, {230400, 0},
    };
    for (const auto& c : cases) {
        ComSetSpeed(c.speed);
        EXPECT_EQ(PortsUart(1).divisor, c.divisor) << c.speed;
        // While the latch bit is set, the first two register offsets reach the divisor instead of
        // the data and interrupt enable registers, so it must be off after every speed change.
        EXPECT_EQ(PortsUart(1).lcr, UART_LCR_WLEN8) << "latch access off again";
    }
    ComSetSpeed(9600);
    // Zero cannot be divided by, so the divisor 12 from 9600 has to survive.
    ComSetSpeed(0);
    EXPECT_EQ(PortsUart(1).divisor, 12) << "speed 0 changes nothing";

    PortsLogStart();
    ComSetLine(19200, 8, 0, 1);
    // The order matters: the latch is opened, both divisor halves are written, then the latch is
    // closed. The last two writes are equal because one closes the latch and the other sets the
    // 8N1 format.
    std::vector<PortWrite> expected = {{Com1 + UART_LCR, UART_LCR_DLAB | UART_LCR_WLEN8},
                                       {Com1 + UART_DLL, 6},
                                       {Com1 + UART_DLM, 0},
                                       {Com1 + UART_LCR, UART_LCR_WLEN8},
                                       {Com1 + UART_LCR, UART_LCR_WLEN8}};
    std::vector<PortWrite> got = PortsLogTake();
    // Must stop the test on a mismatch, since the loop indexes both vectors by the size of one.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].port, expected[i].port) << i;
        EXPECT_EQ(got[i].value, expected[i].value) << i;
    }
}

TEST_F(SerialTest, FormatGivesTheLineControlValue)
{
    OpenCom1();
    // The value is data bits minus 5, plus 0x04 for two stop bits, plus 0x18 for parity 1 (even)
    // or 0x08 for parity 2 (odd). So 7/1/2 is 0x02 + 0x04 + 0x18 = 0x1E. An lcr of -1 marks a
    // format out of range, which must write nothing at all.
    const struct {
        int16_t data, parity, stop;
        int lcr;
    } cases[] = {
        {8, 0, 1, 0x03}, {7, 1, 2, 0x1E}, {7, 2, 1, 0x0A}, {5, 0, 1, 0x00}, {6, 2, 2, 0x0D}, {9, 0, 1, -1},
        {4, 0, 1, -1},   {8, 3, 1, -1},   {8, -1, 1, -1},  {8, 0, 0, -1},   {8, 0, 3, -1},
    };
    for (const auto& c : cases) {
        PortsLogStart();
        ComSetFormat(c.data, c.parity, c.stop);
        std::vector<PortWrite> got = PortsLogTake();
        std::string name = std::to_string(c.data) + "/" + std::to_string(c.parity) + "/" + std::to_string(c.stop);
        if (c.lcr < 0) {
            EXPECT_TRUE(got.empty()) << name;
        } else {
            ASSERT_EQ(got.size(), 1u) << name;
            EXPECT_EQ(got[0].port, Com1 + UART_LCR) << name;
            EXPECT_EQ(got[0].value, c.lcr) << name;
        }
    }
}

TEST_F(SerialTest, FifoControlValues)
{
    OpenCom1();
    // The trigger level sits in the top two bits and bit 0 enables the FIFOs, so 14 gives 0xC0 |
    // 0x01. Another level is not rounded to a near one: 2 and 16 turn the FIFOs off just as 0
    // does, still with a single write.
    const struct {
        int16_t level;
        uint8_t fcr;
    } cases[] = {
        {1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1}, {0, 0x00}, {2, 0x00}, {16, 0x00},
    };
    for (const auto& c : cases) {
        PortsLogStart();
        ComSetFifo(c.level);
        std::vector<PortWrite> got = PortsLogTake();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].port, Com1 + UART_FCR);
        EXPECT_EQ(got[0].value, c.fcr) << c.level;
    }
}

TEST_F(SerialTest, SetLineDoesNothingWhileClosed)
{
    PortsLogStart();
    ComSetLine(2400, 8, 0, 1);
    EXPECT_TRUE(PortsLogTake().empty());
}

TEST_F(SerialTest, FlowControlBytesNeverReachTheRing)
{
    OpenCom1();
    // The literal is split because a hex escape takes in every hex digit that follows: b, c and d
    // would otherwise become part of the number. Joined, it is eight bytes, four of them flow
    // control, which is why the write index stops at 4.
    LinePushInput(1, "a\x13"
                     "b\x11"
                     "c\x13\x13"
                     "d");
    ASSERT_TRUE(WaitFor([] { return PortsUart(1).ier && ComState.writeIndex == 4; }));
    EXPECT_EQ(ReadRing(), "abcd");
    // Any ordinary byte after an XOFF lifts the hold, not just an XON.
    EXPECT_FALSE(ComState.xoffReceived) << "d came after the XOFFs";
}

TEST_F(SerialTest, RingHolds1023BytesAndAFullRingDropsNewOnes)
{
    OpenCom1();
    std::string first;
    for (int i = 0; i < 1023; ++i) first += static_cast<char>('A' + i % 26);
    LinePushInput(1, first);
    // Adding the ring size before subtracting keeps the count from going negative once the write
    // index has wrapped below the read index.
    ASSERT_TRUE(WaitFor([] { return (ComState.writeIndex + ComRingSize - ComState.readIndex) % ComRingSize == 1023; }));
    LinePushInput(1, "overflow");
    // An unmoved write index alone could mean that the bytes are still on their way, so the
    // receiver's data ready bit is checked too. The waits that follow give late bytes time to
    // arrive and be dropped.
    ASSERT_TRUE(WaitFor([] { return (PortIn(Com1 + UART_LSR) & UART_LSR_DR) == 0 && ComState.writeIndex == 1023; }));
    // The door's waits take what the line has (the new bytes to a full ring).
    for (int i = 0; i < 20; i++) {
        IdleWakeAt(MonotonicMs() + 5);
        PlatformIdle();
    }
    EXPECT_EQ(ReadRing(), first) << "the unread bytes survive, the new ones are dropped";
    LinePushInput(1, "next");
    // Reading the first text left the read index at 1023, so these four bytes run over the end of
    // the ring: with 1024 slots the write index becomes 1027 - 1024 = 3.
    ASSERT_TRUE(WaitFor([] { return ComState.writeIndex == (1023 + 4) % ComRingSize; }));
    EXPECT_EQ(ReadRing(), "next");
}

TEST_F(SerialTest, SentBytesArriveInOrder)
{
    OpenCom1();
    std::string text;
    // The length is beyond 65535, so a 16-bit count would show. The pattern repeats every 251
    // bytes, out of step with blocks of 256, so a lost or swapped block cannot match. It also
    // contains 0x11 and 0x13, which must go out as plain data.
    for (int i = 0; i < 70000; ++i) text += static_cast<char>(i % 251);
    ComSendText(text);
    PlatformFlushAll();
    EXPECT_EQ(LineTakeOutput(1), text);
    EXPECT_EQ(PortsUart(1).mcr & McrOpen, McrOpen);
}

TEST_F(SerialTest, XoffHoldsOutputUntilXonOrAnyOtherByte)
{
    OpenCom1();
    // Both bytes release the output, but the XON is swallowed while the z is also data and must be
    // in the ring afterwards.
    for (const std::string& release : {std::string("\x11"), std::string("z")}) {
        LinePushInput(1, "\x13");
        // The XOFF must have been seen before the send starts, or the Q could leave at once and
        // the wait would measure nothing.
        ASSERT_TRUE(WaitFor([] { return ComState.xoffReceived.load(); }));
        std::thread caller = PushLater(1, release, 300);
        auto start = Clock::now();
        ComSendByte('Q');
        int waited = ElapsedMs(start);
        caller.join();
        // The clock starts after the thread does, so a little of its 300 ms may already have
        // passed. The limit of 250 allows for that.
        EXPECT_GE(waited, 250) << "held while XOFF";
        EXPECT_LT(waited, 30000) << "released by the caller, not by the send's own limit";
        EXPECT_EQ(LineTakeOutput(1), "Q");
        EXPECT_EQ(ReadRing(), release == "z" ? "z" : "");
    }
}

TEST_F(SerialTest, CarrierLossEndsTheWaits)
{
    OpenCom1();
    LinePushInput(1, "\x13");
    ASSERT_TRUE(WaitFor([] { return ComState.xoffReceived.load(); }));
    std::thread drop([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        LineSetCarrier(1, false);
    });
    auto start = Clock::now();
    ComSendByte('1');
    drop.join();
    EXPECT_LT(ElapsedMs(start), 30000) << "ended by the carrier loss, not by the send's own limit";
    EXPECT_FALSE(ComCarrier());

    // Without carrier and CTS the sends give up at once.
    LineSetCts(1, false);
    start = Clock::now();
    ComSendText(std::string(200, 'x'));
    EXPECT_LT(ElapsedMs(start), 5000) << "no wait for each byte";
    LineSetCarrier(1, true);
    EXPECT_TRUE(ComCarrier());
}

TEST_F(SerialTest, CtsLowHoldsOutputUntilRaised)
{
    OpenCom1();
    LineSetCts(1, false);
    std::thread modem([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        LineSetCts(1, true);
    });
    auto start = Clock::now();
    ComSendByte('C');
    modem.join();
    EXPECT_GE(ElapsedMs(start), 250);
    EXPECT_EQ(LineTakeOutput(1), "C");
}

// A send held by XOFF still watches the keyboard, as the F9 test shows, and must not lose or
// reorder keys it does not act on. A special key is read as two values, 0 and then its scan code.
TEST_F(SerialTest, SysopKeysTypedDuringAWaitAreKept)
{
    OpenCom1();
    LinePushInput(1, "\x13");
    ASSERT_TRUE(WaitFor([] { return ComState.xoffReceived.load(); }));
    KbdPush('x');
    KbdPushSpecial(ScanF7);
    std::thread caller = PushLater(1, "\x11", 200);
    ComSendByte('A');
    caller.join();
    ASSERT_TRUE(KbdKeyWaiting());
    EXPECT_EQ(KbdReadKey(), 'x');
    EXPECT_EQ(KbdReadKey(), 0);
    EXPECT_EQ(KbdReadKey(), ScanF7);
    EXPECT_FALSE(KbdKeyWaiting());
}

// Registered as an exit procedure by the F9 test, where the XOFF is never lifted, so this send
// must not hold up the exit either.
void SendOnExit()
{
    // As the door's exit handler does: colours reset, then the port closed.
    ComSendText("\x1b[0;37;40m");
    ComClose();
}

TEST_F(SerialTest, F9EndsTheDoorWhileTheCallerHoldsXoff)
{
    // This style starts the test program afresh for the child instead of carrying on from a plain
    // fork, which matters because the line models run threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 can only come from F9 ending the door inside the send. If the send returns
    // instead, after the carrier drops, Halt(3) gives a different code and the test fails.
    EXPECT_EXIT(
        {
            ExitProcAdd(SendOnExit);
            OpenCom1();
            LinePushInput(1, "\x13");
            WaitFor([] { return ComState.xoffReceived.load(); });
            KbdPushSpecial(ScanF9);
            // Should F9 not end it, the caller hangs up and the exit code says so.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                LineSetCarrier(1, false);
            }).detach();
            ComSendText("never sent");
            Halt(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SerialTest, ComOpenReportsALineThatCannotOpen)
{
    LineBind(1, "/nonexistent/ttyS0");
    ComOpen(1);
    EXPECT_FALSE(ComIsOpen());
    std::string why;
    ASSERT_TRUE(ComOpenFailed(why));
    // The last part is the system's own text for a missing file, so the cause of the failure has
    // to be kept until ComOpenFailed is asked.
    EXPECT_EQ(why, "\xfe ERROR: Unable to open COM1 line '/nonexistent/ttyS0': No such file or directory");
    EXPECT_EQ(GetIntVec(PicVectorOfIrq(4)), nullptr) << "nothing installed";
}

// A real tty line: a pseudo-terminal whose master plays the caller.
TEST_F(SerialTest, PseudoTerminalLine)
{
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The driver opens the terminal by name for itself. A second open descriptor here is not
    // needed, and the master alone plays the caller.
    close(slave);
    LineBind(1, name);
    OpenCom1();
    // A pseudo-terminal has no modem lines to ask, yet it must count as having carrier while its
    // master is open.
    EXPECT_TRUE(ComCarrier());

    std::string text = "Hello, caller\r\n";
    // All 256 values include those a terminal in its normal mode would change, such as LF sent as
    // CR LF.
    for (int i = 0; i < 256; ++i) text += static_cast<char>(i);
    ComSendText(text);
    PlatformFlushAll();
    std::string got;
    auto end = Clock::now() + std::chrono::seconds(10);
    // A read may return only part of the text, so pieces are gathered until the length is right.
    // Each poll waits at most 100 ms so that the 10 second limit is looked at again.
    while (got.size() < text.size() && Clock::now() < end) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, n);
        }
    }
    EXPECT_EQ(got, text) << "raw: every byte unchanged";

    ASSERT_EQ(write(master, "key\r\x13\x11", 6), 6);
    // Six bytes go in but XOFF and XON are swallowed, leaving k, e, y and CR. The CR must not
    // arrive as LF.
    ASSERT_TRUE(WaitFor([] { return ComState.writeIndex == 4; }));
    EXPECT_EQ(ReadRing(), "key\r");

    // Closing the master hangs up the terminal, which the driver has to turn into a lost carrier.
    close(master);
    ASSERT_TRUE(WaitFor([] { return !ComCarrier(); })) << "carrier loss seen";
    auto start = Clock::now();
    ComSendText(std::string(100, 'z'));
    EXPECT_LT(ElapsedMs(start), 5000) << "a lost line takes bytes without waiting";
    ComClose();
    PortsReset();
}

} // namespace
