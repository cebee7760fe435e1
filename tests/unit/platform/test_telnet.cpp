// The telnet codec alone: what the caller sends becomes the bytes the door
// reads plus the answers it owes, however the stream is cut into reads. Then
// a telnet line under the UART model, and the protocol driver's relay.
#include "platform/idle.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/uart_regs.h"
#include "platform/telnet.h"
#include "tests/unit/platform/line_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string Iac = "\xff";
const std::string Will = "\xfb", Wont = "\xfc", Do = "\xfd", Dont = "\xfe";
const std::string Sb = "\xfa", Se = "\xf0";
// Binary's code is a zero byte, so it is built from a count and a character; made from the literal
// "\0" the string would be empty.
const std::string Binary(1, '\0'), Echo = "\x01", Sga = "\x03";
const std::string Ttype = "\x18", Naws = "\x1f";

// Keeps NUL bytes, which a plain conversion from a literal would stop at; n has to count them, as
// in Bytes("x\r\0y", 4).
std::string Bytes(const char* text, size_t n)
{
    return std::string(text, n);
}

// What one run of the decoder gives: the bytes for the door and the answers for the caller.
struct Decoded {
    std::string data, reply;
};

// Feeds the pieces to one fresh state, after the door's own offers.
Decoded Feed(const std::vector<std::string>& pieces, bool crRule = true, bool binaryKeepsCr = false)
{
    // The opening offers go to a string of their own, so Decoded.reply holds just the answers the
    // input called for. The two CR switches are set before the first byte is decoded.
    TelnetState t;
    std::string offers;
    TelnetStart(t, offers);
    t.crRule = crRule;
    t.binaryKeepsCr = binaryKeepsCr;
    Decoded d;
    for (const std::string& piece : pieces) {
        // TelnetDecode works in place: it leaves the plain bytes at the front of the buffer and
        // returns how many there are. Hence the copy, and the cut to n. Answers are added to
        // d.reply from piece to piece.
        std::string buf = piece;
        int n = TelnetDecode(t, reinterpret_cast<uint8_t*>(buf.data()), static_cast<int>(buf.size()), d.reply);
        d.data += buf.substr(0, n);
    }
    return d;
}

struct DecodeCase {
    const char* name;
    std::string in, data, reply;
};

TEST(Telnet, OpeningOffers)
{
    TelnetState t;
    std::string reply;
    TelnetStart(t, reply);
    // The order is checked as well as the content, as the line tests below wait for this same byte
    // sequence.
    EXPECT_EQ(reply, Iac + Will + Echo + Iac + Will + Sga + Iac + Will + Binary + Iac + Do + Binary + Iac + Do + Naws);
    EXPECT_FALSE(TelnetSendsBinary(t)) << "not before the caller agrees";
}

TEST(Telnet, DecodeTable)
{
    // Two rules run through the table. After a CR one LF or NUL is dropped, even when a command
    // stands between them, while an LF or NUL on its own is data. An option is answered only when
    // its state changes or it is refused: DO ECHO merely confirms the door's offer and gets
    // silence, DONT ECHO then gets WONT, and a further DO ECHO gets WILL. That silence keeps two
    // ends from answering each other without end.
    const DecodeCase cases[] = {
        {"plain text", "abc", "abc", ""},
        {"escaped 0xFF", "a" + Iac + Iac + "b",
         "a\xff"
         "b",
         ""},
        {"CR NUL", Bytes("x\r\0y", 4), "x\ry", ""},
        {"CR LF", "x\r\ny", "x\ry", ""},
        {"CR CR LF", "\r\r\n", "\r\r", ""},
        {"LF alone stays", "a\nb", "a\nb", ""},
        {"NUL alone stays", Bytes("a\0b", 3), Bytes("a\0b", 3), ""},
        {"CR 0xFF", "\r" + Iac + Iac, "\r\xff", ""},
        {"answers to the door's offers need no answer",
         Iac + Do + Echo + Iac + Do + Sga + Iac + Do + Binary + Iac + Will + Binary + "k", "k", ""},
        {"an agreed option asked again gets nothing",
         Iac + Do + Echo + Iac + Do + Echo + Iac + Will + Binary + Iac + Will + Binary, "", ""},
        {"window size taken, terminal type refused", Iac + Will + Naws + Iac + Do + Ttype, "", Iac + Wont + Ttype},
        {"the caller may not echo", Iac + Will + Echo, "", Iac + Dont + Echo},
        {"the caller's go-ahead suppression taken once", Iac + Will + Sga + Iac + Will + Sga, "", Iac + Do + Sga},
        {"binary switched off after agreement, once", Iac + Do + Binary + Iac + Dont + Binary + Iac + Dont + Binary, "",
         Iac + Wont + Binary},
        {"a refused offer is only noted", Iac + Dont + Echo + Iac + Wont + Binary, "", ""},
        {"switched off then asked again", Iac + Do + Echo + Iac + Dont + Echo + Iac + Do + Echo, "",
         Iac + Wont + Echo + Iac + Will + Echo},
        {"subnegotiation dropped, 0xFF inside it too",
         "a" + Iac + Sb + Ttype + Bytes("\0", 1) + "x" + Iac + Iac + "y" + Iac + Se + "b", "ab", ""},
        {"NOP, go-ahead, are-you-there consumed", "a" + Iac + "\xf1" + Iac + "\xf9" + Iac + "\xf6" + "b", "ab", ""},
        {"subnegotiation cut short by a command", Iac + Sb + Naws + "\x01\x02" + Iac + Will + Ttype + "z", "z",
         Iac + Dont + Ttype},
        {"CR, a command, then LF", "\r" + Iac + Do + Echo + "\n", "\r", ""},
    };
    for (const DecodeCase& c : cases) {
        Decoded whole = Feed({c.in});
        EXPECT_EQ(whole.data, c.data) << c.name;
        EXPECT_EQ(whole.reply, c.reply) << c.name;

        // Every cut into two reads, and one byte a read.
        for (size_t cut = 1; cut < c.in.size(); ++cut) {
            // A cut may fall between 0xFF and its command, inside a subnegotiation or between CR
            // and LF, so the state has to carry all of these from one read to the next.
            Decoded split = Feed({c.in.substr(0, cut), c.in.substr(cut)});
            EXPECT_EQ(split.data, c.data) << c.name << ", cut at " << cut;
            EXPECT_EQ(split.reply, c.reply) << c.name << ", cut at " << cut;
        }
        std::vector<std::string> single;
        // emplace_back(1, ch) makes a string of one character, which holds for NUL as well.
        for (char ch : c.in) single.emplace_back(1, ch);
        Decoded bytes = Feed(single);
        EXPECT_EQ(bytes.data, c.data) << c.name << ", a byte at a time";
        EXPECT_EQ(bytes.reply, c.reply) << c.name << ", a byte at a time";
    }
}

TEST(Telnet, WindowSize)
{
    // A size is two 16-bit numbers, high byte first: 0x0028 and 0x0018 are 40 columns and 24 rows.
    // Doubled 0xFF bytes are undone before the length is judged, so 01 FF FF 00 30 counts as four
    // bytes and gives 0x01FF, 511 columns, by 48 rows. Anything but four bytes, or a size after
    // the caller's refusal, leaves 0 by 0.
    const struct {
        const char* name;
        std::string in;
        int cols, rows;
    } cases[] = {
        {"agreed, then told", Iac + Will + Naws + Iac + Sb + Naws + Bytes("\0\x28\0\x18", 4) + Iac + Se, 40, 24},
        {"a size with 0xFF doubled", Iac + Will + Naws + Iac + Sb + Naws + "\x01" + Iac + Iac + Bytes("\0\x30", 2) + Iac + Se,
         511, 48},
        {"the last size holds", Iac + Will + Naws + Iac + Sb + Naws + Bytes("\0\x28\0\x18", 4) + Iac + Se + Iac + Sb +
                                    Naws + Bytes("\0\x84\0\x2b", 4) + Iac + Se,
         132, 43},
        {"refused by the caller", Iac + Wont + Naws + Iac + Sb + Naws + Bytes("\0\x28\0\x18", 4) + Iac + Se, 0, 0},
        {"too short", Iac + Will + Naws + Iac + Sb + Naws + Bytes("\0\x28\0", 3) + Iac + Se, 0, 0},
        {"too long", Iac + Will + Naws + Iac + Sb + Naws + Bytes("\0\x28\0\x18\0", 5) + Iac + Se, 0, 0},
        {"another option's subnegotiation", Iac + Will + Naws + Iac + Sb + Ttype + Bytes("\0\x28\0\x18", 4) + Iac + Se,
         0, 0},
    };
    for (const auto& c : cases) {
        // The cut starts at 0, so the first read is empty and the second holds the whole input; an
        // empty read must leave the state as it was.
        for (size_t cut = 0; cut < c.in.size(); ++cut) {
            TelnetState t;
            std::string reply;
            TelnetStart(t, reply);
            std::string a = c.in.substr(0, cut), b = c.in.substr(cut);
            TelnetDecode(t, reinterpret_cast<uint8_t*>(a.data()), static_cast<int>(a.size()), reply);
            TelnetDecode(t, reinterpret_cast<uint8_t*>(b.data()), static_cast<int>(b.size()), reply);
            EXPECT_EQ(t.windowCols, c.cols) << c.name << ", cut at " << cut;
            EXPECT_EQ(t.windowRows, c.rows) << c.name << ", cut at " << cut;
        }
    }
}

// A child program's transfer on a line not in binary mode keeps the CR rule;
// with it off, CR LF and CR NUL pass.
TEST(Telnet, CrRuleOff)
{
    Decoded d = Feed({Bytes("\r\n\r\0", 4)}, false);
    EXPECT_EQ(d.data, Bytes("\r\n\r\0", 4));
}

// During a transfer the caller's agreement to binary switches the rule off
// from the next byte on, wherever the reads are cut.
TEST(Telnet, BinaryKeepsCrFromTheAgreementOn)
{
    // The first CR LF comes before the agreement and shrinks to CR, the six bytes after WILL
    // BINARY pass unchanged, and after WONT BINARY the last CR LF shrinks again.
    const std::string in = "a\r\n" + Iac + Will + Binary + Bytes("b\r\nc\r\0", 6) + Iac + Wont + Binary + "d\r\n";
    const std::string data = "a\r" + Bytes("b\r\nc\r\0", 6) + "d\r";
    EXPECT_EQ(Feed({in}, true, true).data, data);
    for (size_t cut = 1; cut < in.size(); ++cut)
        EXPECT_EQ(Feed({in.substr(0, cut), in.substr(cut)}, true, true).data, data) << "cut at " << cut;
    // With binaryKeepsCr left off, the same agreement to binary changes nothing for CR: "b\r\n"
    // becomes "b\r" and the NUL after "c\r" goes.
    EXPECT_EQ(Feed({in}).data, "a\rb\rc\rd\r") << "the door's own reading keeps the rule";
}

TEST(Telnet, SendsBinaryOnceAgreed)
{
    TelnetState t;
    std::string reply;
    TelnetStart(t, reply);
    // The caller's DO and DONT govern what the door sends; its WILL and WONT are about the other
    // direction.
    std::string in = Iac + Do + Binary;
    TelnetDecode(t, reinterpret_cast<uint8_t*>(in.data()), static_cast<int>(in.size()), reply);
    EXPECT_TRUE(TelnetSendsBinary(t));
    in = Iac + Dont + Binary;
    TelnetDecode(t, reinterpret_cast<uint8_t*>(in.data()), static_cast<int>(in.size()), reply);
    EXPECT_FALSE(TelnetSendsBinary(t));
}

TEST(Telnet, EncodeTable)
{
    // In text mode a CR is sent as CR LF if an LF follows and as CR NUL otherwise, also at the end
    // of the input: the four bytes "a\rb\r" become six. In binary mode CR passes as it is, but
    // 0xFF is still doubled, since it would otherwise read as the start of a command.
    const struct {
        const char* name;
        bool binary;
        std::string in, out;
    } cases[] = {
        {"0xFF doubled", true,
         "a\xff"
         "b\xff",
         "a" + Iac + Iac + "b" + Iac + Iac},
        {"binary: CR as it is", true, "\r\n\rx\r", "\r\n\rx\r"},
        {"text: bare CR gets a NUL", false, "a\rb\r", Bytes("a\r\0b\r\0", 6)},
        {"text: CR LF stays", false, "a\r\nb", "a\r\nb"},
        {"ESC sequences untouched", true, "\x1b[2J\x1b[0;37;40m", "\x1b[2J\x1b[0;37;40m"},
    };
    for (const auto& c : cases) {
        std::string out;
        TelnetEncode(c.binary, reinterpret_cast<const uint8_t*>(c.in.data()), static_cast<int>(c.in.size()), out);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// ---------------------------------------------------------------------------
// A telnet line

constexpr uint16_t Com1 = ComPortBase[0];
// Guards receivedBytes between ReceiveHandler, which adds to it, and Received, which copies it.
std::mutex receivedLock;
std::string receivedBytes;

std::string Received()
{
    std::lock_guard<std::mutex> g(receivedLock);
    return receivedBytes;
}

void ReceiveHandler()
{
    // Takes bytes until the data-ready bit clears, as one interrupt may stand for several of them.
    // Reading the receive register removes the byte, so it is read once and kept.
    while (PortIn(Com1 + UART_LSR) & UART_LSR_DR) {
        uint8_t b = PortIn(Com1 + UART_RX);
        std::lock_guard<std::mutex> g(receivedLock);
        receivedBytes += static_cast<char>(b);
    }
    // The interrupt controller holds back further interrupts of this level until it is told that
    // this one is done.
    PortOut(PIC_MASTER_CMD, PIC_EOI);
}

// A caller connected over loopback TCP: the door's end and the caller's.
bool Connect(int& doorFd, int& callerFd)
{
    // The port is left at 0 so the system picks a free one, and getsockname reads it back for the
    // caller. With a listen queue the connect completes before accept is called, so one thread can
    // play both ends.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    callerFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = ok && connect(callerFd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    // After any failure doorFd is -1, which is what the return value goes by.
    doorFd = ok ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    return doorFd >= 0;
}

// Reads what the caller gets until it holds want or the time is up. Safe
// off the main flow: it leaves the door alone.
std::string ReadUntil(int fd, const std::string& want, int ms = 10000)
{
    std::string seen;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Ends at want, at the end of the stream or at the deadline, and returns everything seen,
    // including bytes before or after want. Comparing the result with the whole expected text
    // therefore also catches extra bytes.
    while (seen.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        char buf[512];
        // The short poll lets the loop look at the deadline even when nothing arrives.
        if (poll(&p, 1, 20) == 1) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, n);
        }
    }
    return seen;
}

// What the door wrote before is handed to the line, then read as above.
std::string CallerReads(int fd, const std::string& want)
{
    PortsFlushOutput();
    return ReadUntil(fd, want);
}

void Send(int fd, const std::string& bytes)
{
    // A short write counts as a failure. A failed ASSERT leaves just this function, so the test
    // itself goes on.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Gives each test a fresh TCP connection and an unbound line. A test calls Open to put COM1 on a
// descriptor; from there the caller's bytes reach receivedBytes through ReceiveHandler, and what
// Write sends is read at callerFd.
class TelnetLine : public ::testing::Test {
protected:
    int doorFd = -1, callerFd = -1;

    void SetUp() override
    {
        PortsReset();
        receivedBytes.clear();
        ASSERT_TRUE(Connect(doorFd, callerFd));
    }
    void TearDown() override
    {
        // The ports are reset before the descriptors are closed, so the line is no longer using
        // doorFd when it goes.
        PortsReset();
        close(callerFd);
        close(doorFd);
    }
    void Open(const std::string& target)
    {
        LineBind(1, target);
        // The handler is in place before the UART and the interrupt controller are enabled, and
        // the mask bit is cleared last, so the first interrupt already finds it. On a PC, OUT2
        // connects the UART's interrupt to the controller.
        SetIntVec(PicVectorOfIrq(4), ReceiveHandler);
        PortOut(Com1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
        PortOut(Com1 + UART_IER, UART_IER_RDI);
        PortOut(PIC_MASTER_IMR, PortIn(PIC_MASTER_IMR) & ~PicIrqBit(4));
    }
    void Write(const std::string& bytes)
    {
        // Goes through the transmit register like the door's own output, so the caller may see it
        // only after the flush in CallerReads.
        for (char c : bytes) PortOut(Com1 + UART_TX, static_cast<uint8_t>(c));
    }
    const std::string Offers =
        Iac + Will + Echo + Iac + Will + Sga + Iac + Will + Binary + Iac + Do + Binary + Iac + Do + Naws;
};

TEST_F(TelnetLine, TcpDescriptorSpeaksTelnet)
{
    // A TCP socket given as a plain "fd:" target is spoken to in telnet without being asked.
    Open("fd:" + std::to_string(doorFd));
    EXPECT_EQ(CallerReads(callerFd, Offers), Offers);

    // The client agrees, tells its window, offers more than the door takes, then types.
    int cols = 0, rows = 0;
    EXPECT_FALSE(LineCallerWindow(1, cols, rows)) << "not known before the caller tells it";
    // The size 00 28 00 19 is 40 by 25. Of the typed bytes the doubled 0xFF becomes one, and CR
    // NUL and CR LF each become CR, although binary is agreed: the door's own reading keeps the CR
    // rule.
    Send(callerFd, Iac + Do + Echo + Iac + Do + Sga + Iac + Do + Binary + Iac + Will + Binary + Iac + Will + Naws +
                       Iac + Sb + Naws + Bytes("\0\x28\0\x19", 4) + Iac + Se + Iac + Will + Ttype + "a" + Iac +
                       Iac + Bytes("\r\0", 2) + "b\r\n");
    ASSERT_TRUE(WaitFor([] { return Received() == "a\xff\rb\r"; })) << Received();
    // The refusal of the terminal type is all the caller gets back; its agreements to the door's
    // offers earn no answer.
    EXPECT_EQ(CallerReads(callerFd, Iac + Dont + Ttype), Iac + Dont + Ttype);
    EXPECT_TRUE(LineCallerWindow(1, cols, rows));
    EXPECT_EQ(cols, 40);
    EXPECT_EQ(rows, 25);

    // The caller agreed to binary, so CR LF goes out unchanged and just the 0xFF is doubled.
    Write("x\xffy\r\n");
    EXPECT_EQ(CallerReads(callerFd, "y\r\n"), "x" + Iac + Iac + "y\r\n");

    close(callerFd);
    // Keeps TearDown from closing the same number a second time, when it might belong to another
    // descriptor.
    callerFd = -1;
    EXPECT_TRUE(WaitFor([] { return (PortIn(Com1 + UART_MSR) & UART_MSR_DCD) == 0; })) << "carrier loss seen";
}

// A board that passes raw telnet on a descriptor of another kind says so.
TEST_F(TelnetLine, TelnetTargetOnAnyDescriptor)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Open("telnet:fd:" + std::to_string(sv[0]));
    EXPECT_EQ(CallerReads(sv[1], Offers), Offers);
    // The line lets go of sv[0] before it is closed.
    PortsReset();
    close(sv[0]);
    close(sv[1]);
}

// The protocol driver gets plain bytes: 0xFF both ways, the caller's
// commands answered by the relay, and the line comes back to the door. The
// caller's answer to the door's binary offer may come before the program
// starts or in the same packet as its first bytes for the program.
TEST_F(TelnetLine, ChildProgramGetsPlainBytes)
{
    const std::string agree = Iac + Do + Binary + Iac + Will + Binary;
    for (bool agreeFirst : {true, false}) {
        SCOPED_TRACE(agreeFirst ? "binary agreed before" : "binary agreed with the first bytes");
        // SetUp connected once, for the first pass. The second needs a new connection whose
        // options are not agreed yet, and the old line is dropped before its descriptors are
        // closed.
        if (!agreeFirst) {
            PortsReset();
            close(callerFd);
            close(doorFd);
            receivedBytes.clear();
            ASSERT_TRUE(Connect(doorFd, callerFd));
        }
        Open("fd:" + std::to_string(doorFd));
        // Takes the offers off the caller's socket, so that what the thread collects starts with
        // the program's output.
        CallerReads(callerFd, Offers);
        if (agreeFirst) Send(callerFd, agree);

        std::string seen;
        // LineRunProgram returns when the program has ended, so the caller's side needs a thread
        // of its own. It uses ReadUntil and not CallerReads, because flushing the ports belongs to
        // the main flow.
        std::thread caller([&] {
            seen = ReadUntil(callerFd, "ready");
            // The program's read waits for an LF. It gets one only if the agreement to binary
            // already holds for the CR LF behind it, even within this same packet; under the CR
            // rule the LF would be dropped and the read would go on waiting.
            Send(callerFd, (agreeFirst ? "" : agree) + "a" + Iac + Iac + "c\r\n" + Iac + Do + Ttype);
            seen += ReadUntil(callerFd, "done");
            // A child still waiting for its line sees the end of input.
            if (seen.find("done") == std::string::npos) shutdown(callerFd, SHUT_WR);
        });
        // The program writes 0xFF as a plain byte and gets one back in x; the relay doubles it and
        // undoes the doubling on the wire.
        int status = LineRunProgram(1, "/bin/sh", {"-c", "printf 'ready\\377'; read x; printf '%s|done' \"$x\""});
        // Joined before seen is looked at, as the thread writes to it until then.
        caller.join();
        EXPECT_EQ(status, 0);
        // The shell's read takes the LF off the line, so x is "a", 0xFF, "c", CR. The refusal of
        // the terminal type comes from the relay and stands before the program's answer.
        EXPECT_EQ(seen, "ready" + Iac + Iac + Iac + Wont + Ttype + "a" + Iac + Iac + "c\r|done")
            << "binary mode: the CR LF reached the child as typed";
        // What was typed for the program must not reach the door as well.
        EXPECT_EQ(Received(), "");
        if (HasFailure()) return; // the caller may have closed its end

        Send(callerFd, "back\r\0");
        // The handler set up by Open receives again without a second Open.
        ASSERT_TRUE(WaitFor([] { return Received() == "back\r"; })) << Received();
    }
}

} // namespace
