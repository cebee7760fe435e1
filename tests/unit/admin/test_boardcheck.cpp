// The board check: the calling side's telnet codec on its own, the address
// ranges a call may not reach, and the check against fake boards on
// 127.0.0.1, each one a thread that plays one kind of board.
#include "admin/boardcheck.h"
#include "platform/clock.h"
#include "platform/netdial.h"
#include "platform/telnet_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Tests the calling side of a board check from the bytes up: the telnet codec, the address ranges,
// whole checks against fake boards on the loopback interface, and the stored form of a result. The
// telnet constants build both the codec's input and what the fake boards send. A FakeBoard listens
// on a port of its own and runs a small script per connection, while CheckBoards calls a list of
// such ports and returns results in the order of its targets. The scripts run on other threads, so
// what they report back to a test goes through atomics.
const std::string Iac = "\xff";
const std::string Will = "\xfb", Wont = "\xfc", Do = "\xfd", Dont = "\xfe";
const std::string Sb = "\xfa", Se = "\xf0";
// Built from a count and a character, because the literal "\0" alone would make an empty string.
const std::string Binary(1, '\0'), Echo = "\x01", Sga = "\x03";
const std::string Ttype = "\x18", Naws = "\x1f", Linemode = "\x22", Status = "\x05";

struct Decoded {
    std::string data, reply;
};

Decoded Feed(const std::vector<std::string>& pieces)
{
    // One state serves all the pieces, so a command that starts in one piece can end in the next.
    TelnetClientState t;
    TelnetClientStart(t);
    Decoded d;
    for (const std::string& piece : pieces) {
        // The decoder works in place, hence the copy. It returns how many data bytes now stand at
        // the front of the buffer; the rest of the buffer is left over and cut off.
        std::string buf = piece;
        const int n = TelnetClientDecode(t, reinterpret_cast<uint8_t*>(buf.data()), static_cast<int>(buf.size()), d.reply);
        d.data += buf.substr(0, n);
    }
    return d;
}

TEST(TelnetClient, AnswersTheBoard)
{
    const std::string ttypeIs = Iac + Sb + Ttype + std::string(1, '\0') + "ANSI" + Iac + Se;
    // Width and height are two bytes each, high byte first: 0x0050 is 80 columns and 0x0019 is 25
    // rows. The length 4 is needed because the text contains zero bytes.
    const std::string nawsIs = Iac + Sb + Naws + std::string("\x00\x50\x00\x19", 4) + Iac + Se;
    // Only a change of state is answered. Will Echo gets Do Echo, the first Wont Echo gets Dont
    // Echo, and the second gets nothing; answering repeats could keep two sides talking forever.
    // In the expected data "\xff" "b" is split because b is a hex digit and would be read as part
    // of the escape.
    const struct {
        const char* name;
        std::string in, data, reply;
    } cases[] = {
        {"plain text and an escaped 0xFF", "a" + Iac + Iac + "b", "a\xff" "b", ""},
        {"the board echoes, suppresses go-ahead, sends binary", Iac + Will + Echo + Iac + Will + Sga + Iac + Will + Binary,
         "", Iac + Do + Echo + Iac + Do + Sga + Iac + Do + Binary},
        {"we send binary and suppress go-ahead", Iac + Do + Binary + Iac + Do + Sga, "",
         Iac + Will + Binary + Iac + Will + Sga},
        {"terminal type asked and told", Iac + Do + Ttype + Iac + Sb + Ttype + "\x01" + Iac + Se, "",
         Iac + Will + Ttype + ttypeIs},
        {"terminal type asked before it was agreed: no answer", Iac + Sb + Ttype + "\x01" + Iac + Se, "", ""},
        {"window size agreed and sent", Iac + Do + Naws, "", Iac + Will + Naws + nawsIs},
        {"the rest refused", Iac + Do + Linemode + Iac + Will + Status, "", Iac + Wont + Linemode + Iac + Dont + Status},
        {"an agreed option asked again gets nothing", Iac + Will + Echo + Iac + Will + Echo, "", Iac + Do + Echo},
        {"switched off once agreed, acknowledged", Iac + Will + Echo + Iac + Wont + Echo + Iac + Wont + Echo, "",
         Iac + Do + Echo + Iac + Dont + Echo},
        {"NOP and go-ahead consumed", "a" + Iac + "\xf1" + Iac + "\xf9" + "b", "ab", ""},
        {"subnegotiation with an escaped 0xFF dropped", "a" + Iac + Sb + Status + Iac + Iac + "x" + Iac + Se + "b", "ab", ""},
        {"subnegotiation cut short by a command", Iac + Sb + Naws + "\x01" + Iac + Will + Sga + "z", "z", Iac + Do + Sga},
    };
    for (const auto& c : cases) {
        Decoded whole = Feed({c.in});
        EXPECT_EQ(whole.data, c.data) << c.name;
        EXPECT_EQ(whole.reply, c.reply) << c.name;
        // The network may cut the stream anywhere, so the same input is fed again one byte at a
        // time and must give the same data and replies.
        std::vector<std::string> single;
        for (char ch : c.in) single.emplace_back(1, ch);
        Decoded bytes = Feed(single);
        EXPECT_EQ(bytes.data, c.data) << c.name << ", a byte at a time";
        EXPECT_EQ(bytes.reply, c.reply) << c.name << ", a byte at a time";
    }
}

// A board that repeats requests forever, or sends an endless
// subnegotiation, gets a bounded answer.
TEST(TelnetClient, FloodsGetBoundedAnswers)
{
    // Echo goes on and off in every round, so these are real changes and not repeats. Answering
    // them all would take 6 bytes a round, 30,000 over the 5000 rounds, before counting the
    // terminal type.
    std::string flood;
    for (int i = 0; i < 5000; i++) flood += Iac + Do + Linemode + Iac + Do + Ttype + Iac + Sb + Ttype + "\x01" + Iac + Se +
                                           Iac + Will + Echo + Iac + Wont + Echo;
    Decoded d = Feed({flood});
    EXPECT_EQ(d.data, "");
    EXPECT_LT(d.reply.size(), 2000u);

    // The oversized subnegotiation must be swallowed to its end: none of its filler may appear as
    // data, and the text after it must still come through.
    std::string endless = Iac + Sb + Ttype + std::string(100000, 'x') + "\x01" + Iac + Se + "ok";
    EXPECT_EQ(Feed({endless}).data, "ok");
}

TEST(TelnetClient, EncodesKeys)
{
    TelnetClientState t;
    TelnetClientStart(t);
    const std::string keys = "a\r\xff";
    std::string out;
    TelnetClientEncode(t, reinterpret_cast<const uint8_t*>(keys.data()), 3, out);
    // Three keys make five bytes: CR gets a NUL after it, and 0xFF is doubled so that it isn't
    // taken for a command.
    EXPECT_EQ(out, std::string("a\r\0\xff\xff", 5)) << "CR NUL before the board takes binary";
    std::string reply, agree = Iac + Do + Binary;
    // Encoder and decoder share t. Decoding the board's Do Binary is what changes the encoding
    // below, where CR goes alone but 0xFF is still doubled.
    TelnetClientDecode(t, reinterpret_cast<uint8_t*>(agree.data()), 3, reply);
    out.clear();
    TelnetClientEncode(t, reinterpret_cast<const uint8_t*>(keys.data()), 3, out);
    EXPECT_EQ(out, "a\r\xff\xff");
}

// A colon picks IPv6, anything else is read as IPv4. The result of inet_pton isn't looked at, so
// the tables below must hold valid numeric addresses.
sockaddr_storage Parse(const std::string& text)
{
    sockaddr_storage s{};
    if (text.find(':') != std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text.c_str(), &a->sin6_addr);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        inet_pton(AF_INET, text.c_str(), &a->sin_addr);
    }
    return s;
}

TEST(AddressRanges, InternalAndAllowed)
{
    const struct {
        const char* address;
        bool internal;
    } cases[] = {
        {"127.0.0.1", true},   {"10.1.2.3", true},     {"172.16.0.1", true},     {"172.32.0.1", false},
        {"192.168.1.1", true}, {"169.254.9.9", true},  {"224.0.0.1", true},      {"0.0.0.0", true},
        {"100.64.0.1", true},  {"8.8.8.8", false},     {"::1", true},            {"::", true},
        {"fe80::1", true},     {"fd00::1", true},      {"ff02::1", true},        {"::ffff:127.0.0.1", true},
        {"::ffff:8.8.4.4", false}, {"2001:db8::1", false},
    };
    for (const auto& c : cases) {
        sockaddr_storage s = Parse(c.address);
        EXPECT_EQ(AddressIsInternal(reinterpret_cast<sockaddr*>(&s)), c.internal) << c.address;
    }
    const struct {
        const char* address;
        const char* range;
        bool in;
    } ranges[] = {
        {"127.0.0.1", "127.0.0.1", true},     {"127.0.0.2", "127.0.0.1", false}, {"10.9.8.7", "10.0.0.0/8", true},
        {"11.0.0.1", "10.0.0.0/8", false},    {"192.168.5.5", "192.168.4.0/23", true},
        {"::ffff:127.0.0.1", "127.0.0.0/8", true}, {"fd00::5", "fd00::/8", true}, {"127.0.0.1", "fd00::/8", false},
        {"127.0.0.1", "127.0.0.1/33", false}, {"127.0.0.1", "localhost", false}, {"127.0.0.1", "127.0.0.1/", false},
    };
    for (const auto& c : ranges) {
        sockaddr_storage s = Parse(c.address);
        EXPECT_EQ(AddressInRange(reinterpret_cast<sockaddr*>(&s), c.range), c.in) << c.address << " in " << c.range;
    }
}

// A board on 127.0.0.1: a listening socket and a thread that runs play on
// each connection it accepts (or accepts none).
struct FakeBoard {
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    FakeBoard(std::function<void(int)> play, bool accept = true)
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one; getsockname below tells which.
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 64);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // Without the thread a connection would still be completed by the kernel, but nothing
        // would accept or answer it.
        if (!accept) return;
        thread = std::thread([this, play] {
            while (!stop) {
                pollfd p{listener, POLLIN, 0};
                // The short wait lets the loop notice stop within about 50 ms when nobody calls.
                if (poll(&p, 1, 50) <= 0) continue;
                const int fd = ::accept(listener, nullptr, nullptr);
                if (fd < 0) continue;
                // Each connection gets its own thread, so a slow script doesn't hold up the next
                // caller. The thread is detached and may outlive the FakeBoard, which is why play
                // is copied in; whatever play captures by reference has to last as long as the
                // script uses it.
                std::thread([play, fd] {
                    play(fd);
                    close(fd);
                }).detach();
            }
        });
    }
    ~FakeBoard()
    {
        // The order matters: the accept loop must have ended before its socket is closed, or it
        // could poll a descriptor that is gone or already reused.
        stop = true;
        if (thread.joinable()) thread.join();
        close(listener);
    }
};

void SendAll(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a caller that
        // hung up into an error return; otherwise SIGPIPE would end the whole test program.
        const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Collects input until the time is up or the other side closes. The scripts also use it to hold a
// connection open while they wait for the caller to leave.
std::string ReadFor(int fd, int ms)
{
    std::string got;
    const int64_t end = MonotonicMs() + ms;
    char buf[512];
    while (MonotonicMs() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

int FreePort()
{
    FakeBoard b([](int) {}, false);
    return b.port; // closed again when b goes: nothing listens there
}

TEST(BoardCheck, EachKindOfBoard)
{
    // Declared ahead of the board whose script writes it, so it is destroyed after that board's
    // accept thread has been joined.
    std::atomic<bool> ttypeSeen{false};
    FakeBoard telnet([&](int fd) {
        SendAll(fd, Iac + Will + Echo + Iac + Will + Sga + Iac + Do + Ttype);
        std::string got = ReadFor(fd, 300);
        SendAll(fd, Iac + Sb + Ttype + "\x01" + Iac + Se);
        got += ReadFor(fd, 300);
        // The terminal type option, a zero and four letters make the length of 6. The literal is
        // split because the A of ANSI would otherwise be read as part of the hex escape.
        ttypeSeen = got.find(std::string("\x18\x00" "ANSI", 6)) != std::string::npos;
        SendAll(fd, "\x1b[2J\x1b[1;33mWelcome to Fake BBS\r\n" + Iac + Iac + "login: ");
        ReadFor(fd, 5000);
    });
    FakeBoard closer([](int) {});
    // Eight seconds without a byte outlast the 4000 ms limit set below, so this board has to end
    // as timed out.
    FakeBoard silent([](int fd) { ReadFor(fd, 8000); });
    FakeBoard flood([](int fd) {
        const std::string block(65536, 'x');
        for (int i = 0; i < 16384; i++) // up to 1 GiB
            if (send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return;
    });
    // Sends commands and no data: the check must come back as answered with an empty screen, and
    // must stop by time because the screen never fills up.
    FakeBoard iacFlood([](int fd) {
        std::string block;
        for (int i = 0; i < 4096; i++) block += Iac + Do + Linemode + Iac + "\xf1";
        for (int i = 0; i < 100000; i++)
            if (send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return;
    });
    // A line every 50 ms for about 10 seconds never leaves a pause of quietMs, so only the capture
    // time can end this one.
    FakeBoard endless([](int fd) {
        for (int i = 0; i < 200; i++) {
            SendAll(fd, "line\r\n");
            usleep(50000);
        }
    });
    FakeBoard ssh([](int fd) {
        SendAll(fd, "SSH-2.0-FakeSSH_1.0\r\n");
        ReadFor(fd, 3000);
    });
    // In rlogin the caller speaks first, with a string that starts with a zero byte and contains
    // the terminal type and a slash. The board's own zero byte is its go-ahead and must not show
    // up in the screen.
    std::atomic<bool> rloginStart{false};
    FakeBoard rlogin([&](int fd) {
        std::string got = ReadFor(fd, 300);
        rloginStart = got.size() > 4 && got[0] == '\0' && got.find("ansi/") != std::string::npos;
        SendAll(fd, std::string("\0", 1) + "Rlogin board\r\n");
        ReadFor(fd, 3000);
    });
    FakeBoard reset([](int fd) {
        SendAll(fd, "half a scr");
        usleep(200000);
        // Lingering for zero seconds makes the close that follows the script send a reset instead
        // of an orderly end. The pause before it gives the caller time to read the text.
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    });
    const int nobody = FreePort();

    // Results are read by index below, so a new target belongs at the end or the numbers after it
    // shift.
    const std::vector<CheckTarget> targets = {
        {BoardProtocol::Telnet, "127.0.0.1", telnet.port},  {BoardProtocol::Telnet, "127.0.0.1", closer.port},
        {BoardProtocol::Telnet, "127.0.0.1", silent.port},  {BoardProtocol::Telnet, "127.0.0.1", flood.port},
        {BoardProtocol::Telnet, "127.0.0.1", iacFlood.port}, {BoardProtocol::Telnet, "127.0.0.1", endless.port},
        {BoardProtocol::Ssh, "127.0.0.1", ssh.port},        {BoardProtocol::Rlogin, "127.0.0.1", rlogin.port},
        {BoardProtocol::Telnet, "127.0.0.1", reset.port},   {BoardProtocol::Telnet, "127.0.0.1", nobody},
        {BoardProtocol::Telnet, "no-such-board.invalid", 23},
    };
    // The three times must stay in this order, quiet below capture below the limit, or the boards
    // above would be ended by another rule than the one they are there for.
    CheckOptions o;
    o.timeLimitMs = 4000;
    o.captureMs = 2000;
    o.quietMs = 1000;
    const int64_t start = MonotonicMs();
    const std::vector<CheckResult> r = CheckBoards(targets, o);
    const int64_t took = MonotonicMs() - start;

    EXPECT_EQ(r[0].outcome, CheckOutcome::Answered);
    // The negotiation is gone and the doubled 0xFF is one byte again, while the escape sequences
    // stay as they were sent.
    EXPECT_EQ(r[0].screen, "\x1b[2J\x1b[1;33mWelcome to Fake BBS\r\n\xff" "login: ");
    EXPECT_TRUE(ttypeSeen) << "the terminal type went as ANSI";
    EXPECT_EQ(r[1].outcome, CheckOutcome::ClosedAtOnce);
    EXPECT_EQ(r[2].outcome, CheckOutcome::TimedOut);
    EXPECT_EQ(r[3].outcome, CheckOutcome::Answered);
    EXPECT_EQ(r[3].screen.size(), o.screenLimit) << "the flood cut at the limit";
    EXPECT_EQ(r[4].outcome, CheckOutcome::Answered);
    EXPECT_EQ(r[4].screen, "");
    EXPECT_LE(r[4].elapsedMs, o.captureMs + 1500) << "a flood of commands ends with the capture";
    EXPECT_EQ(r[5].outcome, CheckOutcome::Answered);
    EXPECT_GE(r[5].elapsedMs, o.captureMs - 100) << "a screen that never ends is cut by time";
    EXPECT_LE(r[5].elapsedMs, o.captureMs + 1500);
    EXPECT_EQ(r[6].outcome, CheckOutcome::Answered);
    EXPECT_EQ(r[6].banner, "SSH-2.0-FakeSSH_1.0");
    EXPECT_EQ(r[7].outcome, CheckOutcome::Answered);
    EXPECT_EQ(r[7].screen, "Rlogin board\r\n");
    EXPECT_TRUE(rloginStart) << "the rlogin start-up was sent";
    // A reset throws away what the kernel held unread: what was read counts.
    if (r[8].outcome == CheckOutcome::Answered)
        EXPECT_EQ(r[8].screen, "half a scr");
    else
        EXPECT_EQ(r[8].outcome, CheckOutcome::ClosedAtOnce);
    EXPECT_EQ(r[9].outcome, CheckOutcome::Refused);
    // The .invalid domain is reserved and never resolves, but a slow resolver may use up the time
    // limit first, so either outcome is right.
    EXPECT_TRUE(r[10].outcome == CheckOutcome::NoSuchHost || r[10].outcome == CheckOutcome::TimedOut)
        << CheckOutcomeName(r[10].outcome);
    for (const CheckResult& c : r) EXPECT_LE(c.elapsedMs, o.timeLimitMs + 1500);
    // One after the other, the silent board's 4 seconds and about 2 each for iacFlood and endless
    // would come to 8, over the 7 allowed here.
    EXPECT_LE(took, o.timeLimitMs + 3000) << "all at once, not one after the other";
}

// More boards than jobs: they wait their turn, none is lost.
TEST(BoardCheck, MoreBoardsThanJobs)
{
    FakeBoard board([](int fd) { SendAll(fd, "hi"); });
    std::vector<CheckTarget> targets(40, {BoardProtocol::Telnet, "127.0.0.1", board.port});
    CheckOptions o;
    // With 40 targets and 3 jobs a job has to take on several boards; an outcome left unset or a
    // screen put in the wrong place would show in the loop below.
    o.jobs = 3;
    const std::vector<CheckResult> r = CheckBoards(targets, o);
    ASSERT_EQ(r.size(), 40u);
    for (const CheckResult& c : r) {
        EXPECT_EQ(c.outcome, CheckOutcome::Answered);
        EXPECT_EQ(c.screen, "hi");
    }
}

} // namespace

#include "lister/checkrecords.h"

namespace {

// MARQLIN.CHK's values: only what verify writes is taken; anything else in
// the file (a damaged or planted record) is no record.
TEST(CheckRecords, ValuesRoundTripAndOddOnesAreRefused)
{
    CheckRecord r{1799000000, 1798000000, 1799000000, "timed out", "rlogin", "0123456789ABCDEF.SCR"};
    CheckRecord back;
    // Records are compared in their encoded form, which covers the fields that are stored.
    ASSERT_TRUE(DecodeCheckRecord(EncodeCheckRecord(r), back));
    EXPECT_EQ(EncodeCheckRecord(back), EncodeCheckRecord(r));
    // A record is six fields between five tabs: three numbers, outcome, protocol and screen name.
    // The name may be empty, but its tab must be there.
    const char* const bad[] = {
        "",
        "1\t2\t3\tanswered\ttelnet",                          // a field short
        "1\t2\t3\tanswered\ttelnet\t\textra",                 // one too many
        "1\t2\t3\tgone fishing\ttelnet\t",                    // no such outcome
        "1\t2\t3\tanswered\tgopher\t",                        // no such protocol
        "1\t2\t3\tanswered\ttelnet\t../../MARQLIN.DAT",       // a path for a screen
        "1\t2\t3\tanswered\ttelnet\t0123456789abcdef.SCR",    // not our name
        "-1\t2\t3\tanswered\ttelnet\t",                       // no number
        "99999999999999999999\t2\t3\tanswered\ttelnet\t",     // too long a number
    };
    for (const char* v : bad) EXPECT_FALSE(DecodeCheckRecord(v, back)) << v;
    EXPECT_TRUE(DecodeCheckRecord("1\t0\t1\tno such host\tssh\t", back));
    // A screen name is 16 hex digits and ".SCR", 20 characters, however short the key; keys that
    // differ in one letter get different names.
    EXPECT_EQ(CheckScreenName("a key").size(), 20u);
    EXPECT_NE(CheckScreenName("a key"), CheckScreenName("a kez"));
}

} // namespace
