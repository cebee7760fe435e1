// Terminal detection against a memory line whose "terminal" answers the
// queries it sees, late, wrongly or not at all.
#include "door/detect.h"
#include "door/serial.h"
#include "door/session.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "tests/unit/door/caller_support.h"
#include "tests/unit/platform/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The four-byte cursor query is followed by four backspace-blank-backspace groups, one per byte,
// so a terminal that prints the query as text has it rubbed out again.
const std::string AnsiQuery = "\x1b[6n\b \b\b \b\b \b\b \b";
// The same scheme with three bytes and three rub-out groups. The rub-outs belong to the string
// that Terminal waits for, so a match means that the whole query went out.
const std::string RipQuery = "\x1b[!\b \b\b \b\b \b";

// The caller's terminal: waits for the query on the line, then answers.
class Terminal {
public:
    // Query and answer are captured by value, because the thread outlives the constructor's
    // arguments. If the query has not shown up after ten seconds the loop gives up, but the answer
    // is still pushed after the delay.
    Terminal(std::string query, std::string answer, int delayMs)
        : thread_([this, query, answer, delayMs] {
              auto end = Clock::now() + std::chrono::seconds(10);
              while (!stop_ && Clock::now() < end) {
                  // Output is taken off the line piece by piece and collected, so a query split
                  // over two polls is still found.
                  sent_ += LineTakeOutput(1);
                  if (sent_.find(query) != std::string::npos) break;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              if (stop_) return;
              std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
              if (!answer.empty()) LinePushInput(1, answer);
          })
    {}
    // Setting stop_ ends the polling early when the query never came. The join has to finish
    // before the members go, since the thread uses both stop_ and sent_.
    ~Terminal()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Joining first makes sent_ readable without a lock, and also means that the answer has been
    // pushed when this returns. A second call finds nothing to join and returns the same text.
    std::string Sent()
    {
        if (thread_.joinable()) thread_.join();
        return sent_;
    }

private:
    std::atomic<bool> stop_{false};
    std::string sent_;
    // Declared last, so that stop_ and sent_ are constructed before the thread that uses them
    // starts.
    std::thread thread_;
};

class DetectTest : public ::testing::Test {
protected:
    // The memory line must be bound before ComOpen opens port 1. DetectForget is needed because
    // the detection results outlast a call and would carry over from the test before.
    void SetUp() override
    {
        ComClose();
        PortsReset();
        LineBindMemory(1);
        DoorSession = DoorSessionRecord{};
        DoorSession.BaudRate = 9600;
        DoorSession.ComPort = 1;
        ComOpen(1);
        ComSetLine(9600, 8, 0, 1);
        DetectForget();
        CallerCharsetSetting = CallerCharset::Detect;
        KbdClear();
    }
    void TearDown() override
    {
        ComClose();
        PortsReset();
    }
};

TEST_F(DetectTest, LocalModeAsksNothing)
{
    // Speed 0 means local mode: ANSI is taken as present and RIP as absent, with no query written
    // to the line.
    DoorSession.BaudRate = 0;
    EXPECT_TRUE(DetectAnsi());
    EXPECT_FALSE(DetectRip());
    EXPECT_EQ(LineTakeOutput(1), "");
}

TEST_F(DetectTest, SpeedWithoutAPortAsksNothingAndEndsNothing)
{
    // A drop file can give a speed with no port (COM0); nobody is on a line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 7 is reached only if all three calls return. A door that takes the closed port for
    // a lost caller would end with 0 instead. The 2500 ms bound lies below even one three-second
    // wait.
    EXPECT_EXIT(
        {
            ComClose();
            DoorSession.ComPort = 0;
            DoorSession.BaudRate = 2400;
            auto start = Clock::now();
            bool ansi = DetectAnsi();
            bool rip = DetectRip();
            int16_t waited = WaitRemoteByte(0);
            // Asking would wait three seconds for each answer.
            std::fprintf(stderr, "ansi=%d rip=%d wait=%d fast=%d\n", ansi, rip, waited, ElapsedMs(start) < 2500);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "ansi=1 rip=0 wait=-1 fast=1");
}

TEST_F(DetectTest, AnsiAnswerIsSwallowedWhole)
{
    LinePushInput(1, "typed ahead");
    // "typed ahead" is 11 bytes. Waiting for the write index to reach 11 puts them in the ring
    // before DetectAnsi starts, so they are really ahead of the answer.
    ASSERT_TRUE(WaitFor([] { return ComState.writeIndex == 11; })) << "the typed-ahead bytes in the ring";
    Terminal terminal(AnsiQuery, "\x1b[12;40R", 100);
    EXPECT_TRUE(DetectAnsi());
    EXPECT_EQ(terminal.Sent(), AnsiQuery) << "the typed-ahead bytes were no answer";
    // An empty ring here means that the typed-ahead bytes are gone too, not just the cursor
    // report.
    EXPECT_FALSE(ComCharReady()) << "nothing of the answer is left for the keys";
}

TEST_F(DetectTest, RipAnswers)
{
    const struct {
        std::string answer;
        bool rip;
        std::string left;
    } cases[] = {
        {"RIPSCRIP015400", true, ""},
        {"\x1b[12;40R", false, "[12;40R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Without this the second case would get the first case's stored result and send no query.
        DetectForget();
        Terminal terminal(RipQuery, c.answer, 50);
        EXPECT_EQ(DetectRip(), c.rip);
        terminal.Sent();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string left;
        // The value is kept as int16_t so that -1 for "no byte" stays distinct from byte 0xFF; it
        // is narrowed to char only after that test.
        for (int16_t b; (b = ComReadByte()) != -1;) left += static_cast<char>(b);
        EXPECT_EQ(left, c.left) << "a wrong first byte is taken, the rest stays";
    }
}

TEST_F(DetectTest, AnswerAfterTheWaitTimeIsNoAnswer)
{
    const struct {
        int32_t baud;
        int delayMs;
        bool ansi;
    } cases[] = {
        {1200, 3500, true},  // 6 seconds below 2400 bps
        {9600, 4500, false}, // 3 seconds from 2400 bps up
    };
    // At 1200 bps the answer after 3.5 seconds falls inside the six-second wait. At 9600 bps the
    // wait is over after three seconds, 1.5 seconds before the answer comes at 4.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        DoorSession.BaudRate = c.baud;
        DetectForget();
        Terminal terminal(AnsiQuery, "\x1b[1;1R", c.delayMs);
        auto start = Clock::now();
        EXPECT_EQ(DetectAnsi(), c.ansi);
        int ms = ElapsedMs(start);
        if (!c.ansi) {
            EXPECT_GE(ms, 2800);
        }
        terminal.Sent();
        // The late answer is let in and then thrown away, so that its bytes are not in the ring
        // when the next case asks.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (ComReadByte() != -1) {}
    }
}

TEST_F(DetectTest, WaitRemoteByte)
{
    auto start = Clock::now();
    EXPECT_EQ(WaitRemoteByte(0), -1);
    EXPECT_LT(ElapsedMs(start), 2000) << "at the first tick, not after a wait";
    LinePushInput(1, "\xe9");
    // The byte must come back as 233, not sign-extended to a negative number that could pass for
    // "nothing received".
    EXPECT_EQ(WaitRemoteByte(1), 0xE9);
}

TEST_F(DetectTest, CarrierLossWhileWaitingEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The carrier drops after 200 ms of a ten-second wait. Exit code 0 comes from the door ending
    // itself; if WaitRemoteByte returned, the child would exit with 5 and the test would fail.
    EXPECT_EXIT(
        {
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                LineSetCarrier(1, false);
            }).detach();
            WaitRemoteByte(10);
            std::exit(5);
        },
        ::testing::ExitedWithCode(0), "");
}

// Answers given in pieces: each piece after its delay from the last.
void Dribble(const std::vector<std::pair<std::string, int>>& pieces)
{
    for (const auto& [bytes, delayMs] : pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        LinePushInput(1, bytes);
    }
}

// Empties the ring without waiting, so bytes still on their way are missed; callers first sleep or
// wait for the ring to fill.
std::string Received()
{
    std::string left;
    for (int16_t b; (b = ComReadByte()) != -1;) left += static_cast<char>(b);
    return left;
}

TEST_F(DetectTest, AskedOncePerCall)
{
    Terminal ansi(AnsiQuery, "\x1b[3;1R", 20);
    EXPECT_TRUE(DetectAnsi());
    // Joins this terminal's thread before the next one starts. Two threads taking output from the
    // same line would each get only part of a query.
    ansi.Sent();
    {
        Terminal rip(RipQuery, "RIPSCRIP015400", 20);
        EXPECT_TRUE(DetectRip());
        rip.Sent();
    }
    // Clears what the first round left on the line, so the empty output checked below can come
    // only from the repeated calls.
    LineTakeOutput(1);
    EXPECT_TRUE(DetectAnsi());
    EXPECT_TRUE(DetectRip());
    EXPECT_EQ(LineTakeOutput(1), "") << "later loads use the answers";
}

TEST_F(DetectTest, CompleteAnswerEndsTheWait)
{
    // A byte typed 700 ms after a whole answer is a key, not part of the
    // answer (an unrecognised answer still ends only after a second of silence).
    const struct {
        std::string query, answer, late;
        bool (*detect)();
        std::string left;
    } cases[] = {
        {AnsiQuery, "\x1b[12;40R", "k", DetectAnsi, "k"},
        {RipQuery, "RIPSCRIP015400", "k", DetectRip, "k"},
        {AnsiQuery, "\x1b[12;40", "k", DetectAnsi, ""},
    };
    // The third answer lacks its final R. It still counts as ANSI, but the swallow goes on until a
    // second of silence, and the "k" after 700 ms falls inside that second and is lost.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        DetectForget();
        Terminal terminal(c.query, c.answer, 20);
        // The late key is timed from the moment the answer was pushed. Sent is called only from
        // this thread, so the join inside it cannot run twice at once.
        std::thread late([&] {
            terminal.Sent();
            Dribble({{c.late, 700}});
        });
        EXPECT_TRUE(c.detect());
        late.join();
        if (!c.left.empty()) {
            EXPECT_TRUE(WaitFor([] { return ComCharReady(); })) << "the late key in the ring";
        }
        EXPECT_EQ(Received(), c.left);
    }
}

TEST_F(DetectTest, DribbledAnswerHoldsTheStartUpBriefly)
{
    Terminal terminal(AnsiQuery, "\x1b", 20);
    std::atomic<bool> stop{false};
    std::thread dribble([&] {
        terminal.Sent();
        // A byte every 500 ms never leaves a second of silence, and 30 of them would last 15
        // seconds. Only a limit on the whole swallow gets DetectAnsi back within ten.
        for (int i = 0; i < 30 && !stop; i++) Dribble({{"1", 500}});
    });
    auto start = Clock::now();
    EXPECT_TRUE(DetectAnsi());
    EXPECT_LT(ElapsedMs(start), 10000) << "the swallow has an end of its own";
    stop = true;
    dribble.join();
}

TEST_F(DetectTest, SysopKeysActWhileWaiting)
{
    DoorSession.TimeLimit = 30;
    KbdPush('x');
    KbdPushSpecial(ScanF7);
    KbdPushSpecial(ScanF10);
    // The 300 ms delay keeps DetectAnsi waiting long enough to look at the keyboard.
    Terminal terminal(AnsiQuery, "\x1b[1;1R", 300);
    EXPECT_TRUE(DetectAnsi());
    // F7 is acted on during the wait and adds five minutes: 30 becomes 35.
    EXPECT_EQ(DoorSession.TimeLimit, 35);
    std::string left;
    while (KbdKeyWaiting()) left += static_cast<char>(KbdReadKey());
    // F10 arrives as a zero byte and scan code 0x44. The length 3 is given because the string
    // would otherwise end at the zero.
    EXPECT_EQ(left, std::string("x\0\x44", 3)) << "typed keys and the chat wait for their turn";

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No terminal answers here, so the F9 key alone must end the wait. Code 5 would mean that
    // DetectAnsi returned.
    EXPECT_EXIT(
        {
            DetectForget();
            KbdPushSpecial(ScanF9);
            DetectAnsi();
            std::exit(5);
        },
        ::testing::ExitedWithCode(0), "");
}

// After a cursor answer the RIP query is followed by the cursor query: a
// cursor report first means no RIP at once; a RIP terminal answers both.
TEST_F(DetectTest, CursorReportAfterTheRipQuerySettlesItAtOnce)
{
    const struct {
        std::string answer;
        bool rip;
    } cases[] = {
        {"\x1b[5;1R", false},
        {"RIPSCRIP015400\x1b[5;1R", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        DetectForget();
        {
            Terminal ansi(AnsiQuery, "\x1b[5;1R", 10);
            ASSERT_TRUE(DetectAnsi());
            ansi.Sent();
        }
        // This terminal answers only once both queries are out, so the test also shows that the
        // cursor query is sent without waiting for a RIP answer first.
        Terminal rip(RipQuery + "\x1b[6n", c.answer, 20);
        auto start = Clock::now();
        EXPECT_EQ(DetectRip(), c.rip);
        EXPECT_LT(ElapsedMs(start), 1500) << "well before the RIP query's three seconds";
        EXPECT_EQ(rip.Sent(), RipQuery + "\x1b[6n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Received(), "") << "both answers swallowed";
    }
}

TEST_F(DetectTest, Utf8TestAndSizeQueryGoTogether)
{
    const std::string both = std::string(Utf8Probe) + SizeProbe;
    const struct {
        std::string answer;
        CallerCharset setting;
        bool ripAnswered;
        bool utf8;
        std::string probe, back;
        int cols, rows;
    } cases[] = {
        {"\x1b[7;2R\x1b[24;80R", CallerCharset::Detect, false, true, both, "\x1b[7;1H\r  \r", 80, 24},
        {"\x1b[7;3R\x1b[25;40R", CallerCharset::Detect, false, false, both, "\x1b[7;1H\r  \r", 40, 25},
        {"", CallerCharset::Detect, false, false, both, "\x1b[5;1H\r  \r", 0, 0},
        {"\x1b[7;2R\x1b[7;2R", CallerCharset::Detect, false, true, both, "\x1b[7;1H\r  \r", 0, 0}, // did not move
        {"\x1b[7;2R", CallerCharset::Detect, true, false, "", "", 0, 0},
        {"\x1b[30;100R", CallerCharset::Utf8, false, true, SizeProbe, "\x1b[5;9H", 100, 30},
        {"\x1b[30;100R", CallerCharset::Cp437, false, false, SizeProbe, "\x1b[5;9H", 100, 30},
    };
    // The first report gives the column after the probe: 2 means the bytes were drawn as one
    // character, 3 as two. The second gives rows then columns, so 24;80 is 80 by 24. If it equals
    // the first, the cursor never moved and the size stays 0 by 0. With no answer the cursor goes
    // back to row 5, known from the earlier report.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer + (c.ripAnswered ? " rip" : ""));
        DetectForget();
        CallerCharsetSetting = c.setting;
        {
            Terminal ansi(AnsiQuery, "\x1b[5;9R", 10);
            ASSERT_TRUE(DetectAnsi());
            ansi.Sent();
        }
        {
            Terminal rip(RipQuery, c.ripAnswered ? "RIPSCRIP015400\x1b[5;9R" : "\x1b[5;9R", 10);
            EXPECT_EQ(DetectRip(), c.ripAnswered);
            rip.Sent();
        }
        // Drops whatever the RIP step left on the line, so that the checks below see only the
        // output of DetectUtf8.
        LineTakeOutput(1);
        const bool probed = !c.probe.empty();
        Terminal probe(probed ? c.probe : "-", c.answer, 10);
        std::thread stop;
        if (!probed) stop = std::thread([] { LinePushInput(1, ""); });
        EXPECT_EQ(DetectUtf8(), c.utf8);
        if (stop.joinable()) stop.join();
        if (probed) {
            EXPECT_EQ(probe.Sent(), c.probe);
            // The probe's thread has been joined and took the output up to the probe, so this read
            // holds only what was sent after the answer.
            EXPECT_EQ(LineTakeOutput(1), c.back) << "the cursor back, the probe blanked";
        } else {
            EXPECT_EQ(LineTakeOutput(1), "");
        }
        EXPECT_EQ(DetectUtf8(), c.utf8) << "asked once";
        // Starting from -1 shows that DetectCallerSize writes 0 to both values even when it
        // returns false.
        int cols = -1, rows = -1;
        EXPECT_EQ(DetectCallerSize(cols, rows), c.cols > 0);
        EXPECT_EQ(cols, c.cols);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(DetectAnswers, Analysis)
{
    const struct {
        std::string answer;
        bool ansi, rip;
        int column;
    } cases[] = {
        {"\x1b[12;40R", true, false, 40},    {"\x1b[12;4", false, false, 0},     {"\x1b[1;2R", true, false, 2},
        {"\x1b[?5;80R", true, false, 80},    {"RIPSCRIP015400", false, true, 0}, {"RIPSCRIP0154", false, false, 0},
        {"RIPSCRIPxx5400", false, false, 0}, {"RIPTERM015400", false, false, 0},
    };
    // Completeness needs both parts: six digits after RIPSCRIP, and then a cursor report up to its
    // R.
    EXPECT_TRUE(RipThenReportComplete("RIPSCRIP015400\x1b[3;1R"));
    EXPECT_FALSE(RipThenReportComplete("RIPSCRIP015400\x1b[3;1"));
    EXPECT_FALSE(RipThenReportComplete("RIPSCRIP015400"));
    // A stray character between reports is skipped, the form with a question mark counts, and the
    // report cut off at the end is dropped.
    EXPECT_EQ(CursorReports("\x1b[7;2Rx\x1b[?24;80R\x1b[1"),
              (std::vector<std::pair<int, int>>{{7, 2}, {24, 80}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(AnsiAnswerComplete(c.answer), c.ansi);
        EXPECT_EQ(RipAnswerComplete(c.answer), c.rip);
        EXPECT_EQ(ReportedColumn(c.answer), c.column);
    }
}

} // namespace
