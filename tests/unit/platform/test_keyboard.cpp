// The local keyboard: terminal escape sequences decoded into BIOS keys, the
// key queue, line input and the idle wait's test stop.
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// KbdKeyWaiting is asked before each read because a read from an empty queue waits for a key. With
// a descriptor set, as in the KeyPipe tests, that question also brings in the bytes lying there.
std::vector<int> Drain()
{
    std::vector<int> keys;
    while (KbdKeyWaiting()) keys.push_back(KbdReadKey());
    return keys;
}

// The keyboard's state is shared by all tests, so this starts from a cleared one and puts UTF-8
// input back on at the end. KbdDecodeTimeout settles what is still unfinished: "\x1b" alone comes
// out as {27}.
std::vector<int> Decode(const std::string& bytes, bool utf8 = true)
{
    KbdClear();
    KbdSetUtf8Input(utf8);
    KbdDecodeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    KbdDecodeTimeout();
    KbdSetUtf8Input(true);
    return Drain();
}

std::string Show(const std::vector<int>& keys)
{
    std::string s;
    for (int k : keys) s += std::to_string(k) + " ";
    return s;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    // Queue entries, not a count of keys: an extended key takes two, 0 and then its scan code. An
    // empty list means the bytes give no key.
    std::vector<int> keys;
};

// The Alt+D rows split the literal because a hex escape swallows every hex digit after it: "\x1bd"
// would be one escape, not ESC and d. The modifier number after a semicolon is 1 plus a bit sum of
// Shift 1, Alt 2 and Ctrl 4, so ESC [ 1 ; 5 D is Ctrl+Left.
const KeyCase keyCases[] = {
    {"ordinary byte", "a", {'a'}},
    {"Enter", "\r", {13}},
    {"DEL is Backspace", "\x7f", {8}},
    {"Backspace", "\b", {8}},
    {"Ctrl+C is a key", "\x03", {3}},
    {"lone ESC", "\x1b", {27}},
    {"two ESCs", "\x1b\x1b", {27, 27}},
    {"xterm F1", "\x1bOP", {0, ScanF1}},
    {"xterm F4", "\x1bOS", {0, 0x3E}},
    {"vt220 F1", "\x1b[11~", {0, ScanF1}},
    {"linux console F1", "\x1b[[A", {0, ScanF1}},
    {"linux console F5", "\x1b[[E", {0, 0x3F}},
    {"F5", "\x1b[15~", {0, 0x3F}},
    {"F6", "\x1b[17~", {0, ScanF6}},
    {"F7", "\x1b[18~", {0, ScanF7}},
    {"F9", "\x1b[20~", {0, ScanF9}},
    {"F10", "\x1b[21~", {0, ScanF10}},
    {"F11", "\x1b[23~", {0, ScanF11}},
    {"F12", "\x1b[24~", {0, ScanF12}},
    {"Up", "\x1b[A", {0, ScanUp}},
    {"Up in application mode", "\x1bOA", {0, ScanUp}},
    {"Down", "\x1b[B", {0, ScanDown}},
    {"Right", "\x1b[C", {0, ScanRight}},
    {"Left", "\x1b[D", {0, ScanLeft}},
    {"Home", "\x1b[H", {0, ScanHome}},
    {"Home, vt220", "\x1b[1~", {0, ScanHome}},
    {"Home, rxvt", "\x1b[7~", {0, ScanHome}},
    {"Home, application mode", "\x1bOH", {0, ScanHome}},
    {"End", "\x1b[F", {0, ScanEnd}},
    {"End, vt220", "\x1b[4~", {0, ScanEnd}},
    {"PgUp", "\x1b[5~", {0, ScanPgUp}},
    {"PgDn", "\x1b[6~", {0, ScanPgDn}},
    {"Ins", "\x1b[2~", {0, ScanIns}},
    {"Del", "\x1b[3~", {0, ScanDel}},
    {"Shift+F5", "\x1b[15;2~", {0, 0x58}},
    {"Ctrl+F1", "\x1b[1;5P", {0, ScanCtrlF1}},
    {"Alt+F1", "\x1b[1;3P", {0, ScanAltF1}},
    {"Shift+F1 on the console", "\x1b[25~", {0, ScanShiftF1}},
    {"Ctrl+Left", "\x1b[1;5D", {0, ScanCtrlLeft}},
    {"Shift+Up is Up", "\x1b[1;2A", {0, ScanUp}},
    {"Shift+Tab", "\x1b[Z", {0, ScanShiftTab}},
    {"Alt+D",
     "\x1b"
     "d",
     {0, ScanAltD}},
    {"Alt+D with Shift",
     "\x1b"
     "D",
     {0, ScanAltD}},
    {"Alt+1",
     "\x1b"
     "1",
     {0, 0x78}},
    {"Alt+0",
     "\x1b"
     "0",
     {0, 0x81}},
    {"ESC [ alone is Alt+[", "\x1b[", {0, 0x1A}},
    {"ESC O alone is Alt+O", "\x1bO", {0, 0x18}},
    {"ESC then a control key", "\x1b\x01", {27, 1}},
    {"keys around a sequence", "a\x1b[Ab", {'a', 0, ScanUp, 'b'}},
    {"ESC then a sequence", "\x1b\x1b[B", {27, 0, ScanDown}},
    {"UTF-8 letter to code page 437", "\xc3\xa4", {0x84}},
    {"UTF-8 box drawing", "\xe2\x95\x90", {0xCD}},
    {"UTF-8 outside code page 437", "\xe2\x82\xac", {}},
    {"terminal report is no key", "\x1b[?1;2c", {}},
    {"unknown key number is dropped", "\x1b[99~x", {'x'}},
};

TEST(KeyDecode, Sequences)
{
    for (const KeyCase& c : keyCases) EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << c.name;
}

TEST(KeyDecode, EveryAltLetterHasItsPcScanCode)
{
    // The PC keyboard's letter rows start at scan codes 0x10, 0x1E and 0x2C.
    const struct {
        const char* row;
        int first;
    } rows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
    for (auto r : rows)
        for (int i = 0; r.row[i]; i++) {
            std::string esc = std::string("\x1b") + r.row[i];
            // Scan codes run on without a gap along a row: e has index 2 in the first one, so
            // Alt+E must be 0x10 + 2 = 0x12.
            EXPECT_EQ(Show(Decode(esc)), Show({0, r.first + i})) << "Alt+" << r.row[i];
        }
}

TEST(KeyDecode, EightBitMetaWithoutUtf8)
{
    EXPECT_EQ(Show(Decode("\xe4", false)), Show({0, ScanAltD})); // 'd' | 0x80
    EXPECT_EQ(Show(Decode("\xb1", false)), Show({0, 0x78}));     // '1' | 0x80
    EXPECT_EQ(Show(Decode("\xa0", false)), Show({0xA0}));        // no Alt key: the byte
    // A lead byte that no continuation follows is Meta as well.
    EXPECT_EQ(Show(Decode("\xe4x")), Show({0, ScanAltD, 'x'}));
}

TEST(KeyDecode, SequenceSplitAcrossReads)
{
    KbdClear();
    // The length counts ESC, [ and 1. The decoder keeps them as an unfinished sequence, so no key
    // may show until 9~ completes it.
    KbdDecodeBytes(reinterpret_cast<const uint8_t*>("\x1b[1"), 3);
    EXPECT_FALSE(KbdKeyWaiting());
    KbdDecodeBytes(reinterpret_cast<const uint8_t*>("9~"), 2);
    EXPECT_EQ(Show(Drain()), Show({0, 0x42})); // F8
    KbdClear();
}

TEST(KeyQueue, SpecialKeyComesAsZeroThenScanCode)
{
    KbdClear();
    KbdPushSpecial(ScanF10);
    KbdPush('x');
    ASSERT_TRUE(KbdKeyWaiting());
    EXPECT_EQ(KbdReadKey(), 0);
    EXPECT_EQ(KbdReadKey(), ScanF10);
    EXPECT_EQ(KbdReadKey(), 'x');
    EXPECT_FALSE(KbdKeyWaiting());
}

// Bytes through a real descriptor, as the terminal gives them.
class KeyPipe : public ::testing::Test {
protected:
    // fds[0] is the end the keyboard reads, fds[1] the end the test types into. A test that closes
    // fds[1] itself must set it to -1, or TearDown closes that number a second time.
    int fds[2];
    void SetUp() override
    {
        ASSERT_EQ(pipe(fds), 0);
        KbdClear();
        KbdSetInputFd(fds[0]);
    }
    void TearDown() override
    {
        KbdSetInputFd(-1);
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        KbdClear();
    }
    // A failed ASSERT_EQ leaves only this helper; the calling test runs on.
    void Type(const std::string& bytes) { ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
};

TEST_F(KeyPipe, SequenceAndLoneEsc)
{
    Type("\x1b[21~");
    EXPECT_EQ(Show(Drain()), Show({0, ScanF10}));
    // Nothing follows the ESC: after the short wait it is the ESC key.
    Type("\x1b");
    EXPECT_EQ(Show(Drain()), Show({27}));
    // The ESC has been settled by now, so this q is a plain key and not the second half of Alt+Q.
    Type("q");
    EXPECT_EQ(Show(Drain()), Show({'q'}));
}

TEST_F(KeyPipe, HungUpTerminalIsDroppedNotPolledForEver)
{
    Type("\x1b");
    // With the only write end closed, the reader still gets the ESC byte and after it end of file.
    close(fds[1]);
    fds[1] = -1;
    EXPECT_EQ(Show(Drain()), Show({27}));
    EXPECT_FALSE(KbdKeyWaiting());
    // No terminal any more: a test stop ends the wait instead of blocking.
    KbdHaltWhenEmpty = true;
    // The statement runs in a child process, which must end with code 97. This process goes on and
    // has to switch the flag off itself, or a later wait on an empty queue would end the test run.
    EXPECT_EXIT(KbdReadKey(), ::testing::ExitedWithCode(97), "");
    KbdHaltWhenEmpty = false;
}

TEST(KeyLine, EchoedWithBackspaceEditing)
{
    ScreenReset();
    KbdClear();
    // The \b takes back the B, which leaves AC; the first two of the three backspaces below then
    // empty the line.
    for (char c : std::string("AB\bC")) KbdPush(static_cast<uint8_t>(c));
    KbdPushSpecial(ScanLeft); // ignored
    KbdPush(8);
    KbdPush(8);
    KbdPush(8); // one more than typed: nothing happens
    for (char c : std::string("Joe Q\r")) KbdPush(static_cast<uint8_t>(c));
    KbdPush('z'); // stays queued for the next read
    EXPECT_EQ(KbdReadLine(), "Joe Q");
    // WhereX and WhereY count from 1, ScreenCells from 0. Five characters from column 1 leave the
    // cursor at 6, and Enter does not move it to the next row.
    EXPECT_EQ(WhereX(), 6);
    EXPECT_EQ(WhereY(), 1);
    std::string shown;
    for (int col = 0; col < 8; col++) shown += static_cast<char>(ScreenCells[0][col].ch);
    EXPECT_EQ(shown, "Joe Q   ");
    EXPECT_EQ(KbdReadKey(), 'z');
}

TEST(KeyLine, MaximumLength)
{
    ScreenReset();
    KbdClear();
    for (char c : std::string("ABCDEF\r")) KbdPush(static_cast<uint8_t>(c));
    EXPECT_EQ(KbdReadLine(3), "ABC");
    EXPECT_EQ(WhereX(), 4);
}

TEST(IdleWait, StopsTestsInsteadOfBlockingWithoutKeys)
{
    KbdClear();
    KbdHaltWhenEmpty = true;
    EXPECT_EXIT(PlatformIdle(), ::testing::ExitedWithCode(97), "");
    EXPECT_EXIT(KbdReadLine(), ::testing::ExitedWithCode(97), "");
    // With a key queued the idle call returns.
    KbdPush('k');
    // The idle call does not take the key: k is still queued for the read after it.
    PlatformIdle();
    EXPECT_EQ(KbdReadKey(), 'k');
    KbdHaltWhenEmpty = false;
}

int hookRuns = 0;
void CountHook()
{
    hookRuns++;
}

TEST(IdleWait, FlushHooksRunOnceEachBeforeWaiting)
{
    IdleAddFlushHook(CountHook);
    IdleAddFlushHook(CountHook); // the same hook twice is one hook
    hookRuns = 0;
    KbdClear();
    KbdPush('k');
    // A key is already waiting, so the call returns, yet the hooks have run first.
    PlatformIdle();
    EXPECT_EQ(hookRuns, 1);
    PlatformFlushAll();
    EXPECT_EQ(hookRuns, 2);
    KbdClear();
}

// A pause and the end of the program send what waits, as every wait does.
TEST(IdleWait, DelayAndTheEndOfTheProgramRunTheFlushHooks)
{
    IdleAddFlushHook(CountHook);
    hookRuns = 0;
    Delay(0);
    EXPECT_EQ(hookRuns, 1);
    // The pattern on the child's stderr fixes the order: exit procedures run first, the flush
    // hooks after them. Both lambdas are added in the child alone and are gone with it.
    EXPECT_EXIT(
        {
            IdleAddFlushHook([] { std::fputs("flushed;", stderr); });
            ExitProcAdd([] { std::fputs("chain;", stderr); });
            Halt(3);
        },
        ::testing::ExitedWithCode(3), "^chain;flushed;$");
}

} // namespace
