// Start-up: the number rule and the text reader, the command line and the
// configuration file, the local logon, and the exit handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door/ansi.h"
#include "door/console.h"
#include "door/detect.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "tests/unit/platform/test_support.h"

namespace {

// ---------------------------------------------------------------------------
// Number rule and text reader

TEST(NumberRule, Tokens)
{
    // Rows with ok false carry a value of 0 as a filler, since value is compared only when ok is
    // true.
    struct Case {
        const char* token;
        int bits;
        bool ok;
        int64_t value;
    };
    // Hex is taken as the bit pattern of the asked width: $FFFF is 255 * 256 + 255, which in 16
    // signed bits is -1, while $10000 needs a 17th bit and fails. Leading zeros do not count, so
    // $0000FFFF still fits. Decimals must lie in the signed range, so 32767 passes and 32768 does
    // not. An empty token is a good 0, but a bare sign or a bare $ is an error, and a sign may not
    // stand before $.
    const Case cases[] = {
        {"123", 32, true, 123},
        {"+5", 32, true, 5},
        {"-5", 32, true, -5},
        {"007", 16, true, 7},
        {"$FF", 32, true, 255},
        {"$ff", 16, true, 255},
        {"$FFFF", 16, true, -1},
        {"$10000", 16, false, 0},
        {"$0000FFFF", 16, true, -1},
        {"$FFFFFFFF", 32, true, -1},
        {"32767", 16, true, 32767},
        {"32768", 16, false, 0},
        {"-32768", 16, true, -32768},
        {"-32769", 16, false, 0},
        {"2147483647", 32, true, 2147483647},
        {"2147483648", 32, false, 0},
        {"-2147483648", 32, true, -2147483648LL},
        {"99999999999", 64, true, 99999999999LL},
        {"", 32, true, 0},
        {"12a", 32, false, 0},
        {"abc", 32, false, 0},
        {"$", 32, false, 0},
        {"+", 32, false, 0},
        {"-", 32, false, 0},
        {"-$5", 32, false, 0},
        {"$G", 32, false, 0},
        {"1.5", 32, false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 99, so a call that reports success without storing a number is caught by
        // the second check.
        int64_t value = 99;
        EXPECT_EQ(ParseNumberToken(c.token, value, c.bits), c.ok) << "'" << c.token << "' in " << c.bits;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << "'" << c.token << "' in " << c.bits;
        }
    }
}

TEST(NumberRule, WholeTextValues)
{
    struct Case {
        const char* text;
        int64_t value;
    };
    // Leading spaces are skipped, but a space after the digits or a tab before them spoils the
    // number. All errors come back as 0, 70000 among them because it is above 32767, so a caller
    // cannot tell a bad text from a real 0.
    const Case cases[] = {
        {"42", 42}, {"   42", 42}, {"42 ", 0}, {"-7", -7}, {"$1F", 31},  {"/L", 0},
        {"abc", 0}, {"", 0},       {"  ", 0},  {"\t5", 0}, {"70000", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TextValue(c.text, 16), c.value) << "'" << c.text << "'";
}

// Gives each test a temporary file of its own. A test calls Write first and then opens path with a
// TextReader.
class TextFile : public ::testing::Test {
protected:
    std::string path;
    void SetUp() override
    {
        // mkstemp writes the unique name over the six X, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/marq_textXXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // Just the name is needed: Write and the reader open the file again by its path, so the
        // descriptor would otherwise leak.
        close(fd);
        path = name;
    }
    void TearDown() override { std::remove(path.c_str()); }
    void Write(const std::string& content) { WriteFileBytes(path, content); }
};

TEST_F(TextFile, LinesEndAtCrLfLfOrCr)
{
    // CR LF has to count as one end, or an empty line would turn up between "one" and "two". The
    // last line has no end at all and is still returned in full.
    Write("one\r\ntwo\nthree\rfour");
    TextReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.ReadLine(), "one");
    EXPECT_EQ(r.ReadLine(), "two");
    EXPECT_EQ(r.ReadLine(), "three");
    EXPECT_EQ(r.ReadLine(), "four");
    EXPECT_TRUE(r.AtEof());
    // Reading on past the end gives an empty line and is no error, so a loop has to ask AtEof to
    // tell the end from a real empty line.
    EXPECT_EQ(r.ReadLine(), "");
    EXPECT_FALSE(r.failed);
}

TEST_F(TextFile, LongLinesAreCutAndTheirRestSkipped)
{
    // Of the 300 bytes the first 255 are returned and the other 45 go, together with the CR LF.
    // Were they kept, the second read would give 45 x instead of "next".
    Write(std::string(300, 'x') + "\r\nnext\r\n");
    TextReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.ReadLine(), std::string(255, 'x'));
    EXPECT_EQ(r.ReadLine(), "next");
}

// The file is read a block at a time: a CR LF or a number split across
// the edge of a block reads as one.
TEST_F(TextFile, LinesAndNumbersAcrossTheEdgeOfABlock)
{
    // With at = 4095 the CR is byte 4095 and the LF byte 4096, counted from 0, so a 4096-byte
    // boundary falls between the two; 8191 does the same one block later, and 4096 puts the pair
    // just behind the boundary.
    for (size_t at : {4095u, 4096u, 8191u}) {
        SCOPED_TRACE(at);
        Write(std::string(at, ' ') + "\r\n" + "next\r\n" + std::string(at, ' ') + "1234\r\nend");
        TextReader r;
        ASSERT_TRUE(r.Open(path));
        EXPECT_EQ(r.ReadLine(), std::string(255, ' '));
        EXPECT_EQ(r.ReadLine(), "next");
        // The blanks before a number are skipped however many there are; the 255-byte cut of
        // ReadLine does not apply to them.
        EXPECT_EQ(r.ReadNumber(), 1234);
        EXPECT_EQ(r.ReadLine(), "end");
        EXPECT_TRUE(r.AtEof());
        EXPECT_FALSE(r.failed);
    }
}

TEST_F(TextFile, NumbersSkipBlanksAndLineEndsThenTheRestOfTheLine)
{
    // The first read takes 12 and throws " apples" away with the line end. The second passes over
    // the empty line, the blank and the tab to reach 34.
    Write("  12 apples\r\n\r\n\t 34\r\nword\r\n-5\n$1A\r\nlast");
    TextReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.ReadNumber(), 12);
    EXPECT_EQ(r.ReadNumber(), 34) << "an empty line takes its number from the next";
    // ReadNumber has already taken the CR LF behind 34; if it had not, this would return an empty
    // line instead of "word".
    EXPECT_EQ(r.ReadLine(), "word");
    EXPECT_EQ(r.ReadNumber(16), -5);
    EXPECT_EQ(r.ReadNumber(16), 26);
    // Drops "last", the only text left, so that the next read starts at the end of the file.
    // Without this step ReadNumber would meet letters and fail.
    r.SkipLine();
    EXPECT_EQ(r.ReadNumber(), 0) << "nothing left is 0";
    EXPECT_FALSE(r.failed);
}

TEST_F(TextFile, TokenEndsAtAControlCharacter)
{
    // The byte 0x01 ends the token, so the number is 77 and "zz" goes with the rest of the line.
    // Had the letters followed the digits directly, the token would be no number and the read
    // would fail.
    Write(std::string("77\x01zz\r\nafter\r\n"));
    TextReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.ReadNumber(), 77);
    EXPECT_EQ(r.ReadLine(), "after");
}

TEST_F(TextFile, AFailedReadLatches)
{
    // The numbers and text behind the bad first line are sound, so the 0 and the empty line read
    // below come from the latch and not from the file. A caller can therefore make a series of
    // reads and look at failed once at the end.
    Write("12x\r\n5\r\ntext\r\n");
    TextReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.ReadNumber(), 0);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.ReadNumber(), 0);
    EXPECT_EQ(r.ReadLine(), "");
    EXPECT_TRUE(r.failed);
}

TEST_F(TextFile, OutOfRangeIsAReadError)
{
    Write("40000\r\n");
    TextReader r;
    ASSERT_TRUE(r.Open(path));
    // 40000 is above 32767, so it does not fit the 16 bits asked for, and the read fails instead
    // of wrapping to a negative number.
    r.ReadNumber(16);
    EXPECT_TRUE(r.failed);
    // Opening the same reader again clears the latch and starts at the first byte, so the same
    // text can be read once more with 32 bits.
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.ReadNumber(32), 40000);
    EXPECT_FALSE(r.failed);
}

TEST_F(TextFile, CtrlZEndsTheFile)
{
    // The literal is in two pieces because a hex escape takes every hex digit that follows:
    // "\x1ab" would be one escape and not Ctrl-Z and a b.
    Write("a\r\n\x1a"
          "b\r\n");
    TextReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.ReadLine(), "a");
    // Bytes still follow in the file, but Ctrl-Z counts as its end, as in DOS text files.
    EXPECT_TRUE(r.AtEof());
}

// Where lines and words are cut: a line at 255 bytes, a word at 256, blanks
// before a word of any length, a word longer than a line whole up to its
// cut; each case also across the edge of a block.
TEST_F(TextFile, TheCuts)
{
    // ReadToken also drops what is left of its line, whether that is further words or the tail of
    // a cut word, so next is the line after it and not the remainder.
    struct Case {
        const char* name;
        std::string text;
        std::string token; // the first ReadToken
        std::string next;  // ReadLine after it
    } cases[] = {
        {"a word after 300 blanks", std::string(300, ' ') + "42 rest\r\nnext", "42", "next"},
        {"a word after 300 line ends and blanks", std::string(150, '\n') + std::string(150, ' ') + "7\nnext", "7",
         "next"},
        {"a word of 300 bytes is cut at 256", std::string(300, 'w') + " x\r\nnext", std::string(256, 'w'), "next"},
        {"a word of 256 bytes whole", std::string(256, 'w') + "\rnext", std::string(256, 'w'), "next"},
        {"a word ends at Ctrl-Z", "99\x1a" "after\r\n", "99", ""},
        {"a word ends at a lone CR", "5\rnext\r\n", "5", "next"},
        {"nothing but blanks and Ctrl-Z", "   \r\n\t\x1a" "6\r\n", "", ""},
    };
    // Each case runs twice, once at the start of the file and once pushed back by whole lines.
    for (const Case& c : cases) {
        for (size_t shift : {0u, 4000u}) {
            SCOPED_TRACE(std::string(c.name) + (shift ? " at a block's edge" : ""));
            // Lines before the case move it across the edge of the first block.
            std::string before;
            while (before.size() < shift) before += std::string(99, 'p') + "\r\n";
            // For a shift of 4000 the loop adds 40 lines of 101 bytes, 4040 in all. The case then
            // begins 56 bytes before byte 4096, so its runs of 256 or 300 bytes lie across that
            // boundary.
            Write(before + c.text);
            TextReader r;
            ASSERT_TRUE(r.Open(path));
            // Takes the filler lines off again, 0 or 40 of them, so that the first ReadToken meets
            // the case itself.
            for (size_t n = 0; n < before.size() / 101; n++) EXPECT_EQ(r.ReadLine(), std::string(99, 'p'));
            EXPECT_EQ(r.ReadToken(), c.token);
            EXPECT_EQ(r.ReadLine(), c.next);
            EXPECT_FALSE(r.failed);
        }
    }
    // The first line has 258 bytes and loses "cut"; the second has 256 and loses one m. Together
    // they pin the limit at 255 and show that the dropped tail does not become a line.
    Write(std::string(255, 'l') + "cut\n" + std::string(256, 'm') + "\r\n");
    TextReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.ReadLine(), std::string(255, 'l'));
    EXPECT_EQ(r.ReadLine(), std::string(255, 'm'));
    EXPECT_TRUE(r.AtEof());
}

TEST(TextReaderOpen, MissingFileOrDirectoryFails)
{
    TextReader r;
    EXPECT_FALSE(r.Open("/nonexistent/marq/file"));
    // A directory can be opened for reading on Linux, so a successful open() alone does not prove
    // that there is a file to read.
    EXPECT_FALSE(r.Open("/tmp"));
}

// Neither a device nor a FIFO is read as a file: opening one neither blocks
// (a FIFO without a writer) nor yields endless bytes (/dev/zero).
TEST(TextReaderOpen, DevicesAndFifosAreNoFiles)
{
    std::string dir;
    ASSERT_TRUE(MakeScratchDir("marq_fifo", dir));
    const std::string fifo = dir + "/reader.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TextReader r;
    EXPECT_FALSE(r.Open("/dev/zero"));
    EXPECT_FALSE(r.Open(fifo));
    // The FIFO still lies in the directory here, so this also expects the clean-up to cope with an
    // entry that is no plain file.
    EXPECT_TRUE(RemoveScratchDir(dir));
}

TEST(TextHelpers, UpperAndTrim)
{
    // The byte 0x84 lies above ASCII and has to come through unchanged; the letters a to z are
    // what changes.
    EXPECT_EQ(UpperText("gap wc\x84z"), "GAP WC\x84Z");
    EXPECT_EQ(TrimBlanks("  a b  "), "a b");
    EXPECT_EQ(TrimBlanks("   "), "");
    // The length is given because the text holds a NUL, at which a plain literal would stop.
    // Blanks go from both ends, while a NUL or a tab counts as text and stays.
    EXPECT_EQ(TrimBlanks(std::string(" \0x ", 4)), std::string("\0x", 2));
    EXPECT_EQ(TrimBlanks("\ta\t"), "\ta\t");
}

// ---------------------------------------------------------------------------
// Configuration and start-up

std::string Row(int screenRow)
{
    // Takes the screen row counted from 1, as the tests name it, while the cell array counts from
    // 0.
    std::string text;
    for (int col = 0; col < 80; ++col) {
        uint8_t c = ScreenCells[screenRow - 1][col].ch;
        // Byte 0xFE, which leads the door's messages, is shown as '#'. The messages expected below
        // are written with '#' for that reason.
        text += c == 0xFE ? '#' : static_cast<char>(c);
    }
    // Blanks at the end are cut so that a test need not pad its text to 80 columns; a row of
    // nothing but blanks gives an empty string.
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// ERE-escaped literal, for death-test patterns.
std::string Re(const std::string& literal)
{
    std::string out;
    for (char c : literal) {
        // Puts a backslash before each character with a meaning in a pattern: 'm.cfg' becomes
        // 'm\.cfg', so the dot matches a dot and nothing else.
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// On the way out of a child: the bells rung and the top rows, for the test to match.
void DumpScreenOnExit()
{
    std::fprintf(stderr, "BEEPS=%u\n", ScreenBeeps);
    for (int row = 1; row <= 3; ++row) std::fprintf(stderr, "ROW%d[%s]\n", row, Row(row).c_str());
    std::fprintf(stderr, "ROW24[%s]\nROW25[%s]\nCURSOR=%d,%d ATTR=%d\n", Row(24).c_str(), Row(25).c_str(),
                 WindowLeft() + WhereX() - 1, WindowTop() + WhereY() - 1, TextAttr);
}

void DumpSessionOnExit()
{
    // The brackets make an empty string visible as [], which a pattern can then ask for.
    std::fprintf(stderr, "IRQ=%d FIRST=[%s] USER=[%s] DROP=[%s] LOCKED=%d BAUD=%d\n", DoorSession.Irq,
                 DoorSession.FirstName.c_str(), DoorSession.UserName.c_str(), DoorSession.DropPath.c_str(),
                 DoorSession.LockedBaud, DoorSession.BaudRate);
}

// Runs each test in a scratch directory that holds a drop/ folder, with the door's global state
// put back to its start.
class Config : public ::testing::Test {
protected:
    std::string dir;
    std::string oldDir;
    // args owns the characters and argv points into them, so any change to args makes argv stale
    // until Argc builds it again.
    std::vector<std::string> args;
    std::vector<char*> argv;
    int keyboard[2] = {-1, -1};

    void SetUp() override
    {
        // In this style a death test starts the test program anew and runs the test from its
        // beginning up to the statement. SetUp and all lines before EXPECT_EXIT therefore run in
        // the child too, and what they prepare is there.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(EnterScratchDir("marq_cfg", dir, oldDir));
        mkdir("drop", 0755);
        // Screen, session, key queue and status view are globals that outlive a test, so each is
        // reset here; otherwise a test would see what the one before it left.
        ScreenReset();
        LocalAnsiReset();
        DoorSession = DoorSessionRecord{};
        KbdClear();
        StatusHelpView = false;
        StatusTitle.clear();
        // The sysop's keyboard: a local logon needs one.
        ASSERT_EQ(pipe(keyboard), 0);
        // The read end of the pipe stands in for the keyboard. Nothing is written to the other
        // end; the tests put their keys in with KbdPush.
        KbdSetInputFd(keyboard[0]);
    }
    void TearDown() override
    {
        // The keyboard lets go of the pipe before it is closed, or it would go on using a
        // descriptor number that may soon belong to another file.
        KbdSetInputFd(-1);
        close(keyboard[0]);
        close(keyboard[1]);
        KbdClear();
        // Takes back a time or date set by the test, so that the next one does not run with it.
        ClockOverride(nullptr, nullptr);
        ASSERT_TRUE(LeaveScratchDir(dir, oldDir));
    }
    // A local-mode DOOR.SYS in drop/ (COM0: no port, no speed).
    static void LocalDoorSys() { WriteFileBytes("drop/door.sys", "COM0:\r\n0\r\n"); }
    // The command line "marqueline" + params; returns argc, Argv() the vector.
    int Argc(const std::vector<std::string>& params)
    {
        args.assign({"marqueline"});
        args.insert(args.end(), params.begin(), params.end());
        // Filled only after args is complete: a vector that grows moves its strings, and pointers
        // taken earlier would be left hanging.
        argv.clear();
        for (std::string& a : args) argv.push_back(a.data());
        // The vector ends in a null pointer as main's argv does; the count returned below leaves
        // it out.
        argv.push_back(nullptr);
        return static_cast<int>(args.size());
    }
    char** Argv() { return argv.data(); }
};

// The message is plain text as Row shows it; the test escapes it before it goes into a pattern.
struct ErrorCase {
    const char* name;
    const char* config; // nullptr: no file written
    std::vector<std::string> params;
    std::string message;
};

TEST_F(Config, StartUpErrorsShowTheirMessageAfterTwoBellsAndExitWithZero)
{
    // The type is compared with its trailing blank, so "GAP " is unknown, and an unknown type is
    // shown in capitals. An empty second line becomes a lone backslash, hence \DOOR.SYS.
    // 99999999999 is made of digits but is too big for the fifth line, and is reported just as
    // letters are.
    const ErrorCase cases[] = {
        {"no parameter", nullptr, {}, "# ERROR: Config file name not specified on command line!"},
        {"file missing", nullptr, {"nofile.cfg"}, "# ERROR: Unable to open file 'nofile.cfg'!"},
        {"line 5 letters", "GAP\r\ndrop\r\nx\r\ny\r\nfast\r\n", {"m.cfg"}, "# Error in configuration file 'm.cfg'!"},
        {"line 5 too big",
         "GAP\r\ndrop\r\nx\r\ny\r\n99999999999\r\n",
         {"m.cfg"},
         "# Error in configuration file 'm.cfg'!"},
        {"type with a blank", "GAP \r\ndrop\r\n", {"m.cfg"}, "# Error in configuration--invalid BBS type 'GAP '!"},
        {"unknown type upper-cased",
         "maximus\r\ndrop\r\n",
         {"m.cfg"},
         "# Error in configuration--invalid BBS type 'MAXIMUS'!"},
        {"empty line 2 is the root", "GAP\r\n\r\n", {"m.cfg"}, "# ERROR: \\DOOR.SYS not found!"},
        {"IRQ 16", "GAP\r\ndrop\r\n", {"m.cfg", "16"}, "# ERROR: Invalid Nonstandard IRQ!"},
        {"IRQ -1", "GAP\r\ndrop\r\n", {"m.cfg", "-1"}, "# ERROR: Invalid Nonstandard IRQ!"},
        {"IRQ far too big", "GAP\r\ndrop\r\n", {"m.cfg", "99999"}, "# ERROR: Invalid Nonstandard IRQ!"},
    };
    for (const ErrorCase& c : cases) {
        // A case without a configuration must not find the file of the case before it, so that
        // file is removed.
        if (c.config)
            WriteFileBytes("m.cfg", c.config);
        else
            std::remove("m.cfg");
        // A good drop file is in place for all cases, so that a stop comes from the configuration
        // or the command line and not from a missing drop/door.sys.
        LocalDoorSys();
        int argc = Argc(c.params);
        // The screen is lost with the child, so an exit handler writes it to standard error. The
        // status is 0 for errors too, which leaves the two bells and the text to show what
        // happened. Row 2 has to be empty: the door prints one message and no more.
        EXPECT_EXIT(
            {
                ExitProcAdd(DumpScreenOnExit);
                DoorInit(argc, Argv());
            },
            ::testing::ExitedWithCode(0), "BEEPS=2\nROW1\\[" + Re(c.message) + "\\]\nROW2\\[\\]")
            << c.name;
    }
}

TEST_F(Config, StartUpErrorsAlsoGoToStandardErrorWithoutASysopTerminal)
{
    // The keyboard set up here is a pipe and no terminal. No dump handler is added, so the text
    // matched is what the door itself writes to standard error.
    int argc = Argc({"gone.cfg"});
    EXPECT_EXIT(DoorInit(argc, Argv()), ::testing::ExitedWithCode(0), "ERROR: Unable to open file 'gone\\.cfg'!");
}

TEST_F(Config, TypeKeywordInSmallLettersAndDropPathGetsItsBackslash)
{
    struct Case {
        const char* line1;
        const char* line2;
        const char* dropPath;
    };
    // A backslash is added only where the line has none at its end, so "drop" and "drop\" both
    // give "drop\".
    const Case cases[] = {
        {"gap", "drop", "drop\\"},
        {"Gap", "drop\\", "drop\\"},
        {"GAP", ".\\drop", ".\\drop\\"},
    };
    LocalDoorSys();
    for (const Case& c : cases) {
        DoorSession = DoorSessionRecord{};
        WriteFileBytes("m.cfg", std::string(c.line1) + "\r\n" + c.line2 + "\r\nthree\r\nfour\r\n0\r\n");
        int argc = Argc({"m.cfg"});
        // Called directly and not in a child: with a good configuration and drop file ReadConfig
        // returns.
        ReadConfig(argc, Argv());
        EXPECT_EQ(DoorSession.DropPath, c.dropPath) << c.line1 << " " << c.line2;
        EXPECT_EQ(ConfigLine3, "three");
        EXPECT_EQ(ConfigLine4, "four");
    }
}

TEST_F(Config, LockedSpeedIsShownAndKeptApartFromTheCallerSpeed)
{
    WriteFileBytes("drop/door.sys", "COM2:\r\n2400\r\n");
    WriteFileBytes("m.cfg", "GAP\r\ndrop\r\n\r\n\r\n19200\r\n");
    int argc = Argc({"m.cfg"});
    ReadConfig(argc, Argv());
    EXPECT_EQ(DoorSession.LockedBaud, 19200);
    EXPECT_EQ(DoorSession.BaudRate, 2400);
    EXPECT_EQ(DoorSession.ComPort, 2);
    EXPECT_EQ(Row(1), "# Serial port locked at: 19200");
    // The line about the locked speed is information, so it comes without the two bells of an
    // error.
    EXPECT_EQ(ScreenBeeps, 0u);
}

TEST_F(Config, NoLockedSpeedMeansNoLine)
{
    const char* configs[] = {
        "GAP\r\ndrop\r\n\r\n\r\n0\r\n",
        "GAP\r\ndrop\r\n\r\n\r\n",
        "GAP\r\ndrop\r\n",
        "GAP\r\ndrop",
    };
    LocalDoorSys();
    for (const char* config : configs) {
        // Row 1 is expected empty, so the screen is cleared for each case, or a line shown for an
        // earlier one would be blamed on this one.
        ScreenReset();
        DoorSession = DoorSessionRecord{};
        WriteFileBytes("m.cfg", config);
        int argc = Argc({"m.cfg"});
        ReadConfig(argc, Argv());
        EXPECT_EQ(DoorSession.LockedBaud, 0) << config;
        EXPECT_EQ(Row(1), "") << config;
    }
}

TEST_F(Config, CharsetSettingAfterTheFiveLines)
{
    // Name and value are compared without regard to case, and blanks around the '=' do not matter.
    // Notes and unknown names are passed over, the last CHARSET line counts, and an unknown value
    // such as KOI8 leaves Detect in place.
    const struct {
        const char* settings;
        CallerCharset charset;
    } cases[] = {
        {"", CallerCharset::Detect},
        {"CHARSET=UTF8\r\n", CallerCharset::Utf8},
        {"charset = utf-8\r\n", CallerCharset::Utf8},
        {"Charset=CP437", CallerCharset::Cp437},
        {"# notes\r\nOTHER=1\r\nCHARSET=UTF8\r\nCHARSET=detect\r\n", CallerCharset::Detect},
        {"CHARSET=KOI8\r\n", CallerCharset::Detect},
    };
    LocalDoorSys();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // This setting is a global outside DoorSession, so resetting the session does not touch
        // it.
        CallerCharsetSetting = CallerCharset::Detect;
        DoorSession = DoorSessionRecord{};
        WriteFileBytes("m.cfg", std::string("GAP\r\ndrop\r\n\r\n\r\n0\r\n") + c.settings);
        int argc = Argc({"m.cfg"});
        ReadConfig(argc, Argv());
        EXPECT_EQ(CallerCharsetSetting, c.charset);
    }
    CallerCharsetSetting = CallerCharset::Detect;
}

TEST_F(Config, LocalLogonAsksUntilANameIsTypedAndReadsNoDropFile)
{
    // The type is unknown and no drop file is written. Either would stop an ordinary start, so
    // getting through shows that a local logon looks at neither.
    WriteFileBytes("m.cfg", "NOSUCHTYPE\r\ndrop\r\n");
    // The first Enter gives an empty name. The two blanks are rubbed out by the two backspaces, so
    // the second Enter is empty as well. The third try gives "Joe Caller", which is why the prompt
    // stands on rows 2, 3 and 4.
    for (char c : std::string("\r  \b\b\rJoe Caller\r")) KbdPush(static_cast<uint8_t>(c));
    int argc = Argc({"m.cfg", "/l"});
    ReadConfig(argc, Argv());
    EXPECT_EQ(DoorSession.UserName, "Joe Caller");
    EXPECT_EQ(DoorSession.DropPath, "drop") << "not touched in a local logon";
    EXPECT_EQ(DoorSession.BaudRate, 0);
    EXPECT_EQ(DoorSession.ComPort, 0);
    EXPECT_EQ(DoorSession.TimeLimit, 60);
    EXPECT_TRUE(DoorSession.AnsiGraphics);
    EXPECT_EQ(Row(1), "# Local Logon");
    EXPECT_EQ(Row(2), "# Please enter your name:");
    EXPECT_EQ(Row(3), "# Please enter your name:");
    EXPECT_EQ(Row(4), "# Please enter your name: Joe Caller");
}

TEST_F(Config, ConfigurationErrorsStillApplyToALocalLogon)
{
    WriteFileBytes("m.cfg", "GAP\r\ndrop\r\n\r\n\r\nabc\r\n");
    // The keys would be enough for a logon. The error stands on row 1, where "# Local Logon" would
    // otherwise be, so the configuration is checked before the name is asked for.
    EXPECT_EXIT(
        {
            ExitProcAdd(DumpScreenOnExit);
            KbdPush('J');
            KbdPush('\r');
            int argc = Argc({"m.cfg", "/L"});
            DoorInit(argc, Argv());
        },
        ::testing::ExitedWithCode(0), "ROW1\\[# Error in configuration file 'm\\.cfg'!\\]");
}

TEST_F(Config, IrqParameterAndFirstName)
{
    // Here expect is already a pattern and is not passed through Re, so its brackets and
    // backslashes are escaped by hand.
    struct Case {
        std::vector<std::string> params;
        const char* keys;
        const char* expect;
    };
    // A parameter that is no number counts as IRQ 0 and is no error, and "  $F" is hex 15 after
    // its blanks are skipped. The first name ends at the first blank. A local logon leaves the
    // drop path as "drop", while an ordinary start makes it "drop\".
    const Case cases[] = {
        {{"m.cfg", "abc"}, "", "IRQ=0 FIRST=\\[\\] USER=\\[\\] DROP=\\[drop\\\\\\]"},
        {{"m.cfg", "5"}, "", "IRQ=5 "},
        {{"m.cfg", "  $F"}, "", "IRQ=15 "},
        {{"m.cfg", "0", "ignored"}, "", "IRQ=0 "},
        {{"m.cfg", "/L"}, "JOHN Q PUBLIC\r", "IRQ=0 FIRST=\\[JOHN\\] USER=\\[JOHN Q PUBLIC\\] DROP=\\[drop\\]"},
        {{"m.cfg", "/l"}, "SYSOP\r", "IRQ=0 FIRST=\\[SYSOP\\] USER=\\[SYSOP\\]"},
    };
    WriteFileBytes("m.cfg", "GAP\r\ndrop\r\n");
    LocalDoorSys();
    for (const Case& c : cases) {
        int argc = Argc(c.params);
        // Start-up errors also exit with 0, so the status alone would not show success; the
        // session line is written only when DoorInit has returned.
        EXPECT_EXIT(
            {
                for (const char* k = c.keys; *k; ++k) KbdPush(static_cast<uint8_t>(*k));
                DoorInit(argc, Argv());
                DumpSessionOnExit();
                Halt(0);
            },
            ::testing::ExitedWithCode(0), c.expect)
            << c.params[1];
    }
}

// A drop file that says local, as WWIV and Synchronet write DOOR32.SYS for
// every caller: PORTS.CFG's COM1 line is the caller's and wins; without one
// and without a terminal the door stops at once, on standard error and in
// ERROR.LOG.
TEST_F(Config, LocalDropFileIsServedOnThePortsCfgLineOrStopsWithoutATerminal)
{
    // Standard error, then ERROR.LOG with the caller's name.
    const std::string message =
        "ERROR: The drop file says local logon, but there is no terminal and PORTS.CFG binds no COM1!";
    // The entry has the weekday, month/day/year without leading zeros, the message, a blank and
    // the caller's name. The short DOOR.SYS holds no name, so there the CR LF follows the blank
    // directly.
    const std::string stops = message + "\nLOG[Sun 1/3/2027 " + message + " ";
    const struct {
        const char* name;
        const char* type;
        const char* dropFile;
        const char* dropText;
        const char* ports; // nullptr: no PORTS.CFG
        std::string expect;
    } cases[] = {
        {"DOOR32 comm type 0, COM1=stdio", "DOOR32", "drop/door32.sys", "0\r\n-1\r\n0\r\nB\r\n1\r\nAnn\r\n",
         "COM1=stdio\r\n", "PORT=1 BAUD=38400 COM1=stdio\n"},
        {"DOOR32 comm type 0, COM1=fd:4", "DOOR32", "drop/door32.sys", "0\r\n4\r\n115200\r\nB\r\n1\r\nAnn\r\n",
         "COM1=fd:4\r\n", "PORT=1 BAUD=38400 COM1=fd:4\n"},
        {"DOOR.SYS COM0:", "GAP", "drop/door.sys", "COM0:\r\n0\r\n", "COM1=/dev/pts/9\r\n",
         "PORT=1 BAUD=38400 COM1=/dev/pts/9\n"},
        {"a line for another port does not count", "GAP", "drop/door.sys", "COM0:\r\n0\r\n", "COM2=/dev/ttyUSB0\r\n",
         stops + "\r\n]"},
        {"no PORTS.CFG", "DOOR32", "drop/door32.sys", "0\r\n0\r\n0\r\nB\r\n1\r\nAnn\r\n", nullptr, stops + "Ann\r\n]"},
    };
    // Sunday, 3 January 2027; the last field is the day of the week, with 0 for Sunday. A fixed
    // date lets the log entry be compared as text.
    const DosDate date{2027, 1, 3, 0};
    ClockOverride(nullptr, &date);
    for (const auto& c : cases) {
        WriteFileBytes("m.cfg", std::string(c.type) + "\r\ndrop\r\n\r\n\r\n0\r\n");
        WriteFileBytes(c.dropFile, c.dropText);
        if (c.ports)
            WriteFileBytes("PORTS.CFG", c.ports);
        else
            std::remove("PORTS.CFG");
        // The log of an earlier case would otherwise stand in front of the entry expected now.
        std::remove("ERROR.LOG");
        // The ports are loaded before ReadConfig, which decides by the COM1 line whether the
        // caller can be served. If it stops there, the PORT line is not printed, but the exit
        // handler still shows the log. The speed is 38400 in all served cases, even where the drop
        // file says 115200.
        EXPECT_EXIT(
            {
                KbdSetInputFd(-1); // no terminal, no keyboard
                ExitProcAdd([] { std::fprintf(stderr, "LOG[%s]\n", ReadFileBytes("ERROR.LOG").c_str()); });
                LineLoadPortsConfig();
                int argc = Argc({"m.cfg"});
                ReadConfig(argc, Argv());
                std::fprintf(stderr, "PORT=%d BAUD=%d COM1=%s\n", DoorSession.ComPort, DoorSession.BaudRate,
                             LineTarget(1).c_str());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), Re(c.expect))
            << c.name;
    }
    std::remove("PORTS.CFG");
}

TEST_F(Config, InitPreparesTheScreenAndExitClearsTheStatusRows)
{
    WriteFileBytes("m.cfg", "GAP\r\ndrop\r\n\r\n\r\n0\r\n");
    WriteFileBytes("drop/door.sys", "COM0:\r\n0\r\n\r\n1\r\n\r\n\r\n\r\n\r\n\r\nANN SMITH\r\n");
    DosTime t{9, 30, 15, 50};
    // With the time held still at the logon time, "Time On" is sure to be 0.
    ClockOverride(&t, nullptr);
    // The window ends at row 23, which keeps 24 and 25 for the status. The state after DoorInit is
    // checked in the child and reported as INIT=ok, since a failed EXPECT there would not reach
    // the parent. On exit the two status rows are blank, the caller's picture stays, and the
    // cursor waits on row 24.
    EXPECT_EXIT(
        {
            ExitProcAdd(DumpScreenOnExit); // installed first, so it runs after the door's exit handler
            int argc = Argc({"m.cfg"});
            DoorInit(argc, Argv());
            bool ok = WindowTop() == 1 && WindowBottom() == 23 && WhereX() == 1 && WhereY() == 1 && TextAttr == 7 &&
                      DoorSession.LogonTime.hour == 9 && DoorSession.LogonTime.minute == 30 &&
                      DoorSession.LogonTime.second == 15;
            std::fprintf(stderr, "INIT=%s\nINIT24[%s]\nINIT25[%s]\n", ok ? "ok" : "bad", Row(24).c_str(),
                         Row(25).c_str());
            DoorWrite("last picture");
            Halt(0);
        },
        ::testing::ExitedWithCode(0),
        "INIT=ok\nINIT24\\[ ANN SMITH +Time On  :   0\\]\nINIT25\\[ Security Level: 0 +\\[HOME\\] For Help +"
        "\\(LOCAL\\) +Time Left :  0\\]\n.*ROW1\\[last picture\\]\n.*ROW24\\[\\]\nROW25\\[\\]\nCURSOR=1,24 ATTR=7");
}

} // namespace
