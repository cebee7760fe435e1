// Sysop chat and the command shell: the split screen's cells and bytes, its
// scroll and word wrap, the line chat, the repaint and the shell's steps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "door/ansi.h"
#include "door/chat.h"
#include "door/console.h"
#include "door/serial.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/dosfiles.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/ports.h"
#include "platform/screen.h"
#include "tests/unit/door/caller_support.h"
#include "tests/unit/door/screen_support.h"
#include "tests/unit/platform/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The count must not be negative: as a string length it would turn into a huge unsigned number.
std::string Blanks(int n)
{
    return std::string(n, ' ');
}

// What the chat does each time it has to wait: the next step of the script.
// A step that gives false is not done yet and runs again at the next wait.
// Past the end the sysop presses ESC, so a chat that should have ended
// already still ends instead of hanging.
using Step = std::function<bool()>;
// Shared by RunScript, which fills it, and ScriptedIdle, which works through it. Steps may hold
// references to a test's locals, so they must not run after that test has returned.
std::vector<Step> script;
size_t scriptStep = 0;
bool scriptOn = false;

// Runs at most one step per wait, so the chat gets to handle one step's keys before the next step
// acts. That order lets a test mix sysop keys, caller bytes and snapshots predictably.
void ScriptedIdle()
{
    if (!scriptOn) return;
    IdleWakeAt(MonotonicMs()); // the idle has no tick: come back for the next step at once
    if (scriptStep < script.size()) {
        if (script[scriptStep]()) ++scriptStep;
    } else
        KbdPush(27);
}

// Starts a new script from its first step. The hook stays registered afterwards; clearing scriptOn
// in the fixture is what silences it.
void RunScript(std::vector<Step> steps)
{
    script = std::move(steps);
    scriptStep = 0;
    scriptOn = true;
    IdleAddFlushHook(ScriptedIdle);
}

// The keys are captured by value, since the step runs long after the call that made it. Reading
// them as unsigned char keeps bytes above 127 from turning negative.
Step Sysop(const std::string& keys)
{
    return [keys] {
        for (unsigned char k : keys) KbdPush(k);
        return true;
    };
}

Step SysopSpecial(uint8_t scan)
{
    return [scan] {
        KbdPushSpecial(scan);
        return true;
    };
}

// Waits (inside a terminal query, say) until the door has sent text.
Step WhenSent(const std::string& text)
{
    return [text] { return CallerSent().find(text) != std::string::npos; };
}

// Caller bytes go onto the memory line; the step returns once the receive
// interrupt has put all of them in the ring, so the chat takes them in order.
void PushCallerNow(const std::string& bytes)
{
    // The write index is read before the push, so that the distance it moves counts the new bytes.
    // Adding ComRingSize keeps that distance positive across the wrap: with a ring of N, going
    // from N-2 to 3 gives 5. The distance stays below N, so a push of N bytes or more would wait
    // out the ten seconds.
    uint16_t before = ComState.writeIndex.load();
    LinePushInput(1, bytes);
    auto end = Clock::now() + std::chrono::seconds(10);
    while (static_cast<uint16_t>((ComState.writeIndex.load() - before + ComRingSize) % ComRingSize) < bytes.size() &&
           Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Step Caller(const std::string& bytes)
{
    return [bytes] {
        PushCallerNow(bytes);
        return true;
    };
}

// What the sysop's screen and the caller's capture held at one moment inside the chat. Looking
// after SysopChat returns would be too late, because the screen is put back when the chat ends.
struct Snapshot {
    Cell cells[ScreenRows][ScreenCols];
    std::string sent;
};

// Captures the snapshot by reference, so it must outlive the running script. The tests declare it
// as a local before RunScript and read it after SysopChat.
Step Take(Snapshot& shot)
{
    return [&shot] {
        std::copy(&ScreenCells[0][0], &ScreenCells[0][0] + ScreenRows * ScreenCols, &shot.cells[0][0]);
        shot.sent = CallerSent();
        return true;
    };
}

// A screen as the door might have left it: coloured text in rows 1 to 23,
// the cursor at column 10 of row 5, colour 14 on 1.
void DrawDoorScreen()
{
    // The two colours per row give the repaint many attribute changes to reproduce. Row 5, for
    // example, starts in colour 5 on 5 and ends with "more" in 10 on 0.
    for (int row = 1; row <= 23; ++row) {
        DoorGotoXY(1, row);
        DoorColor(row % 16, row % 8);
        DoorWrite("Row " + std::to_string(row) + " text ");
        DoorColor(15 - row % 16, 0);
        DoorWrite("more");
    }
    DoorGotoXY(10, 5);
    DoorColor(14, 1);
}

class Chat : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The threadsafe style starts the test program anew for a death test's child. A bare fork
        // would carry over just the calling thread, and these tests also work with threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        FreshWindow();
        CallerAtNoon();
        scriptOn = false;
    }
    void TearDown() override
    {
        // The script is switched off first, so that a wait during the clean-up cannot run a
        // leftover step or push ESC.
        scriptOn = false;
        CallerGone();
    }
};

// The caller on a memory line of COM1; bytes meant for them still land in
// the capture.
class ChatOnLine : public Chat {
protected:
    // The base set-up comes first; its port state is then closed and reset so that COM1 can be
    // opened again on the memory line. If that fails, the assertion keeps the test body from
    // running.
    void SetUp() override
    {
        Chat::SetUp();
        ComClose();
        PortsReset();
        ASSERT_TRUE(OpenCallerOnMemoryLine());
    }
    // Undoes the set-up in reverse: the line is closed and the ports reset before the base class
    // lets the caller go.
    void TearDown() override
    {
        ComClose();
        PortsReset();
        Chat::TearDown();
    }
};

TEST_F(Chat, SaveAndRestoreCopyRectanglesRowAfterRow)
{
    // The character names the row and the attribute the column, so a copied cell tells where it
    // came from: 'B' with 2 is row 2, column 3.
    for (int row = 0; row < ScreenRows; ++row)
        for (int col = 0; col < ScreenCols; ++col)
            ScreenCells[row][col] = Cell{static_cast<uint8_t>('A' + row), static_cast<uint8_t>(col)};
    SavedCell box[6];
    // Corners are counted from 1 and both belong to the rectangle: columns 3 to 5 of rows 2 and 3
    // make 3 x 2 = 6 cells.
    ScreenSave(3, 2, 5, 3, box);
    const SavedCell expected[6] = {{'B', 2}, {'B', 3}, {'B', 4}, {'C', 2}, {'C', 3}, {'C', 4}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(box[i].ch, expected[i].ch) << "cell " << i;
        EXPECT_EQ(box[i].attr, expected[i].attr) << "cell " << i;
    }
    // The same six cells go to the bottom right corner, which shows that the target need not be
    // the source and that the last row and column can be reached. The final cell carries attribute
    // 4, from the sixth saved cell.
    ScreenRestore(78, 24, 80, 25, box);
    EXPECT_EQ(RowText(24, 78, 3), "BBB");
    EXPECT_EQ(RowText(25, 78, 3), "CCC");
    EXPECT_EQ(ScreenCells[24][79].attr, 4);

    // A whole screen is 4000 bytes in the layout of video memory.
    ScreenSave(1, 1, 80, 25, ShellScreenCopy);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(ShellScreenCopy);
    // Two bytes per cell, character first, and 160 per row: 11 * 160 + 6 * 2 = 1772 holds 'L', and
    // the byte after it holds attribute 6.
    int offset = (12 - 1) * 160 + (7 - 1) * 2; // column 7, row 12
    EXPECT_EQ(bytes[offset], 'A' + 11);
    EXPECT_EQ(bytes[offset + 1], 6);
    EXPECT_EQ(sizeof ShellScreenCopy, 4000u);
}

// Each line holds 79 characters when the next key arrives. The function returns what the new line
// starts with, shortens the old line in place and sends the erasing bytes; the table checks all
// three.
TEST_F(Chat, WrapWordTable)
{
    struct Case {
        const char* name;
        std::string line;
        char key;
        std::string tail, lineAfter, sent;
    };
    std::string full(79, 'x');
    std::string words = std::string(70, 'w') + " abcdefgh"; // last blank at 71
    std::string firstBlank = " " + std::string(78, 'y');    // only blank at 1
    const Case cases[] = {
        {"blank key", words, ' ', "", words, ""},
        {"no blank", full, 'Z', "Z", full, "\x1b[0;37;40m\r\n\x1b[0;37;40m"},
        {"last word moves", words, 'i', "abcdefghi", std::string(70, 'w'),
         [] {
             // Nine erasures for the eight letters of "abcdefgh" and the blank before them. The
             // key 'i' has not been shown yet, so it needs none.
             std::string s;
             for (int i = 0; i < 9; ++i) s += "\b \b";
             return s;
         }()},
        {"blank in column 1", firstBlank, 'q', std::string(78, 'y') + "q", "",
         [] {
             std::string s;
             // The 78 letters and the blank in column 1 all go, which leaves the line empty.
             for (int i = 0; i < 79; ++i) s += "\b \b";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        CallerSent().clear();
        std::string line = c.line;
        EXPECT_EQ(ChatWrapWord(line, c.key), c.tail) << c.name;
        EXPECT_EQ(line, c.lineAfter) << c.name;
        EXPECT_EQ(Visible(CallerSent()), Visible(c.sent)) << c.name;
    }
}

TEST_F(ChatOnLine, SplitScreenShowsEachSideInItsHalf)
{
    Snapshot shot;
    // No ESC is scripted here. Once the snapshot is taken the script has run out, and
    // ScriptedIdle's own ESC ends the chat.
    RunScript({Sysop("Hello"), Caller("World"), Sysop("!"), Take(shot)});
    GotoXY(7, 9);
    SysopChat();
    EXPECT_FALSE(ChatActive);

    // The divider in row 11.
    const std::string bar(80, '\xcd');
    // 32 bars, 13 characters of label and 35 bars fill the 80 columns. The brackets therefore
    // stand in columns 33 and 45, and the inner text in 34 to 44 has the other colour.
    std::string expectedDivider = bar.substr(0, 32) + "[ Chat Mode ]" + bar.substr(0, 35);
    EXPECT_EQ(RowText(shot.cells, 11), expectedDivider);
    for (int col = 1; col <= 80; ++col) {
        uint8_t attr = col >= 34 && col <= 44 ? 0x0A : 0x0E;
        EXPECT_EQ(shot.cells[10][col - 1].attr, attr) << "divider column " << col;
    }
    EXPECT_EQ(RowText(shot.cells, 1), "Hello!" + Blanks(74));
    EXPECT_EQ(RowText(shot.cells, 12), "World" + Blanks(75));
    for (int col = 1; col <= 6; ++col) EXPECT_EQ(shot.cells[0][col - 1].attr, 0x0F) << "sysop column " << col;
    for (int col = 1; col <= 5; ++col) EXPECT_EQ(shot.cells[11][col - 1].attr, 0x0B) << "caller column " << col;
    for (int row : {2, 10, 13, 21, 22, 23}) EXPECT_EQ(RowText(shot.cells, row), Blanks(80)) << "row " << row;

    // What the caller got: the screen cleared, the divider, then each side's
    // keys after its colour and cursor.
    std::string divider = "\x1b[2J\x1b[H\x1b[11;1H\x1b[0;1;33;40m" + bar +
                          "\x1b[11;33H[\x1b[0;1;32;40m Chat Mode "
                          "\x1b[0;1;33;40m]\x1b[1;1H\x1b[0;1;37;40m";
    // Colour and cursor go out when the typing side changes, not for each key. "Hello" needs
    // neither, because the divider text ends with the sysop's; the "!" returns to column 6, just
    // after those five letters.
    std::string keys = "Hello\x1b[0;1;36;40m\x1b[12;1HWorld\x1b[0;1;37;40m\x1b[1;6H!";
    EXPECT_EQ(Visible(shot.sent), Visible(divider + keys));
}

TEST_F(ChatOnLine, EleventhLineScrollsTheHalfToItsLastFourLines)
{
    struct Half {
        bool sysop;
        int top;
        uint8_t attr;
        const char* prefix;
    };
    // The same story runs once per half, with the expected rows counted from the half's top row: 1
    // for the sysop, 12 for the caller.
    for (const Half& half : {Half{true, 1, 0x0F, "S"}, Half{false, 12, 0x0B, "C"}}) {
        ScreenReset();
        ScreenWindow(1, 1, 80, 23);
        CallerSent().clear();
        std::string lines;
        // Ten finished lines use up the ten rows of a half, so the eleventh has no row left until
        // the half scrolls.
        for (int i = 1; i <= 10; ++i) lines += std::string(half.prefix) + "line " + std::to_string(i) + "\r";
        std::string eleventh = std::string(half.prefix) + "line 11";
        Snapshot shot;
        if (half.sysop)
            RunScript({Sysop(lines), Sysop(eleventh), Take(shot)});
        else
            RunScript({Caller(lines), Caller(eleventh), Take(shot)});
        SysopChat();
        for (int i = 0; i < 4; ++i) {
            std::string text = std::string(half.prefix) + "line " + std::to_string(7 + i);
            EXPECT_EQ(RowText(shot.cells, half.top + i), text + Blanks(80 - static_cast<int>(text.size())))
                << half.prefix << " row " << half.top + i;
            EXPECT_EQ(shot.cells[half.top + i - 1][0].attr, half.attr) << half.prefix;
        }
        EXPECT_EQ(RowText(shot.cells, half.top + 4), eleventh + Blanks(80 - static_cast<int>(eleventh.size())))
            << half.prefix << ": typing goes on in the fifth row";
        // The rest of the half must be blank, rows 6 to 10 or 17 to 21. Old lines left there would
        // show beneath the new typing.
        for (int row = half.top + 5; row <= half.top + 9; ++row)
            EXPECT_EQ(RowText(shot.cells, row), Blanks(80)) << half.prefix << " row " << row;
        EXPECT_EQ(RowText(shot.cells, 11, 33, 13), "[ Chat Mode ]") << half.prefix << ": divider kept";
    }
}

TEST_F(ChatOnLine, BackspaceEditsTheLineButNotPastColumnOne)
{
    Snapshot shot;
    // The sysop's first backspace finds an empty line, then the B is replaced: "AC". The caller's
    // BS and DEL in column 1 do nothing either, and the later DEL takes the y: "xz".
    RunScript({Sysop("\bAB\bC"), Caller("\b\x7fxy\x7fz"), Take(shot)});
    SysopChat();
    EXPECT_EQ(RowText(shot.cells, 1, 1, 3), "AC ");
    EXPECT_EQ(RowText(shot.cells, 12, 1, 3), "xz ");
    // These are the last bytes of the opening frame, so what follows their first appearance is
    // what the typing itself produced.
    std::string drawn = "\x1b[1;1H\x1b[0;1;37;40m";
    std::string afterDivider = shot.sent.substr(shot.sent.find(drawn) + drawn.size());
    // Backspace in column 1 sends nothing; the caller's DEL erases like BS.
    EXPECT_EQ(Visible(afterDivider), Visible("AB\b \bC\x1b[0;1;36;40m\x1b[12;1Hxy\b \bz"));
}

TEST_F(ChatOnLine, LongLinesBreakAtColumnEighty)
{
    struct Case {
        const char* name;
        std::string typed;
        std::string row1, row2;
    };
    // 70 letters, a blank and eight letters fill columns 1 to 79. The 'i' then arrives at column
    // 80 and takes "abcdefgh" down with it, and the 'j' follows in row 2.
    std::string words = std::string(70, 'w') + " abcdefgh";
    const Case cases[] = {
        {"blank in column 79 starts a new line unseen", std::string(78, 'a') + " b", std::string(78, 'a') + "  ", "b"},
        {"word typed across column 80 moves down", words + "ij", std::string(70, 'w') + Blanks(10), "abcdefghij"},
        {"no blank: breaks at the key in column 80", std::string(79, 'x') + "YZ", std::string(79, 'x') + " ", "YZ"},
    };
    for (const Case& c : cases) {
        ScreenReset();
        ScreenWindow(1, 1, 80, 23);
        Snapshot shot;
        RunScript({Sysop(c.typed), Take(shot)});
        SysopChat();
        EXPECT_EQ(RowText(shot.cells, 1), c.row1) << c.name;
        EXPECT_EQ(RowText(shot.cells, 2), c.row2 + Blanks(80 - static_cast<int>(c.row2.size()))) << c.name;
    }
}

TEST_F(ChatOnLine, OnlyTheSysopsEscEndsTheChatAndTheScreenComesBack)
{
    DrawDoorScreen();
    Cell before[ScreenRows][ScreenCols];
    std::copy(&ScreenCells[0][0], &ScreenCells[0][0] + ScreenRows * ScreenCols, &before[0][0]);
    Snapshot shot;
    // The snapshot must come before the sysop's ESC, while the chat text is still on the screen.
    RunScript({Caller("\x1b"), Caller("hi"), SysopSpecial(ScanF10), Sysop("ok"), Take(shot), Sysop("\x1b")});
    SysopChat();

    // The caller's ESC takes up column 1 like an ordinary character, so "hi" is looked for from
    // column 2.
    EXPECT_EQ(RowText(shot.cells, 12, 2, 2), "hi") << "the chat went on after the caller's ESC";
    EXPECT_EQ(RowText(shot.cells, 1, 1, 3), "ok ") << "F10 inside the chat did nothing";
    // Rows 1 to 23 as before (row 23 up to column 78), in their colours.
    for (int row = 1; row <= 23; ++row)
        for (int col = 1; col <= (row == 23 ? 78 : 80); ++col) {
            // ASSERT stops at the first wrong cell; otherwise a shifted screen could report up to
            // 1838 of them.
            ASSERT_EQ(ScreenCells[row - 1][col - 1].ch, before[row - 1][col - 1].ch) << col << "," << row;
            ASSERT_EQ(ScreenCells[row - 1][col - 1].attr, before[row - 1][col - 1].attr) << col << "," << row;
        }
    EXPECT_EQ(WhereX(), 10);
    EXPECT_EQ(WhereY(), 5);
    // 0x1E is background 1 times 16 plus foreground 14, the colour DrawDoorScreen left.
    EXPECT_EQ(TextAttr, 0x1E);
    // The repaint ends by setting the door's colour, sending a blank and a backspace in it, and
    // moving the cursor to row 5, column 10.
    std::string end = "\x1b[0;1;33;44m \b\x1b[5;10H";
    EXPECT_EQ(Visible(CallerSent().substr(CallerSent().size() - end.size())), Visible(end));
}

TEST_F(ChatOnLine, FunctionKeysInsideTheChat)
{
    // Alt+D without a sysop terminal is a no-op; F7 still gives time.
    RunScript({SysopSpecial(ScanAltD), SysopSpecial(ScanF7), Sysop("a"), Sysop("\x1b")});
    SysopChat();
    EXPECT_EQ(DoorSession.TimeLimit, 65);
    // The function keys yield nothing to type: only the "a" reaches the caller.
    std::string drawn = "\x1b[1;1H\x1b[0;1;37;40m";
    size_t typed = CallerSent().find(drawn) + drawn.size();
    // The slice runs from the end of the opening frame to the next clear, which belongs to the
    // repaint. The colour after the "a" is the repaint's first sequence.
    EXPECT_EQ(Visible(CallerSent().substr(typed, CallerSent().find("\x1b[2J", typed) - typed)),
              Visible("a\x1b[0;37;40m"));
    EXPECT_EQ(CallerSent().find("Your sysop has dropped"), std::string::npos);

    // F9 ends the process, so it runs in a child. Exit code 5 would mean that the chat had
    // returned instead, and the expected 0 tells the two apart.
    EXPECT_EXIT(
        {
            RunScript({Sysop("x"), SysopSpecial(ScanF9)});
            SysopChat();
            std::exit(5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ChatOnLine, HangUpWhileNobodyTypesEndsTheDoor)
{
    EXPECT_EXIT(
        {
            RunScript({WhenSent(" Chat Mode "),
                       [] {
                           // Carrier drops only after the chat's label has gone out, so the loss
                           // is noticed by the running chat and not before it starts.
                           LineSetCarrier(1, false);
                           return true;
                       },
                       [] {
                           // Nobody types: the chat must notice by itself.
                           static auto start = Clock::now();
                           // The start time is static because the step is called again at each
                           // wait. Code 6 marks a chat that failed to notice within 30 seconds,
                           // apart from 5 for one that returned.
                           if (Clock::now() - start > std::chrono::seconds(30)) std::exit(6);
                           // Staying unfinished holds the script on this step. If it ran out,
                           // ScriptedIdle would press ESC and end the chat for the wrong reason.
                           return false;
                       }});
            SysopChat();
            std::exit(5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ChatOnLine, TerminalThatAnswersTheQueryGetsTheSplitScreen)
{
    // The drop file said no ANSI, but the terminal answers the cursor query.
    DoorSession.AnsiGraphics = false;
    Snapshot shot;
    RunScript({[] {
                   // The answer is held back until the query has gone out, as a real terminal
                   // would do it.
                   if (CallerSent().find("\x1b[6n") == std::string::npos) return false;
                   PushCallerNow("\x1b[5;1R");
                   return true;
               },
               WhenSent(" Chat Mode "), Sysop("Hi"), Take(shot)});
    SysopChat();
    EXPECT_EQ(RowText(shot.cells, 11, 33, 13), "[ Chat Mode ]");
    EXPECT_EQ(RowText(shot.cells, 1, 1, 3), "Hi ");
    EXPECT_EQ(shot.cells[0][0].attr, 0x0F);
    EXPECT_FALSE(DoorSession.AnsiGraphics) << "the caller record is left as it was";
    EXPECT_FALSE(ComCharReady()) << "the answer was swallowed";
}

TEST_F(ChatOnLine, LineChatForATerminalWithoutAnsi)
{
    DoorSession.AnsiGraphics = false;
    // Text in row 3 below two empty rows lets the repaint check show that blank rows keep their
    // place.
    GotoXY(1, 3);
    ScreenWrite("You must have ANSI");
    Clock::time_point escAt{};
    // The terminal answers nothing; the chat starts after the query's wait.
    RunScript({WhenSent("Chat mode entered"), Caller("hi\r"), Caller("there \x7f!"), Sysop("ok"), [&escAt] {
                   // Stamped just before ESC is pushed, so the time measured after SysopChat
                   // includes the closing pause.
                   escAt = Clock::now();
                   KbdPush(27);
                   return true;
               }});
    SysopChat();
    auto pauseMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - escAt).count();

    // ESC, the bracket, the 6 and the n are four bytes, and four erasures follow for a terminal
    // that shows them as text.
    std::string query = "\x1b[6n\b \b\b \b\b \b\b \b";
    ASSERT_EQ(CallerSent().compare(0, query.size(), query), 0) << Visible(CallerSent());
    std::string chat = CallerSent().substr(query.size());
    // Enter gives the caller a line end and an empty line. The DEL after "there " goes out as a
    // bare backspace, and both sides' text runs on in one stream without colours or cursor moves.
    std::string expected = "\r\nChat mode entered..........\r\n\r\n"
                           "hi\r\n\r\nthere \b!ok"
                           "\r\nChat mode ended..........\r\n"
                           "\x0c";
    ASSERT_GE(chat.size(), expected.size());
    EXPECT_EQ(Visible(chat.substr(0, expected.size())), Visible(expected));
    EXPECT_GE(pauseMs, 1000) << "a second's pause before the screen comes back";
    // The repaint without colours: the saved rows without their trailing
    // blanks, each ended by CR LF; the cursor as it was cannot be sent, so it
    // stays after the blank and backspace.
    EXPECT_EQ(Visible(chat.substr(expected.size(), 4 + 18)), Visible("\r\n\r\nYou must have ANSI"));
    EXPECT_EQ(RowText(3, 1, 18), "You must have ANSI");
    EXPECT_EQ(RowText(1), Blanks(80));
    EXPECT_FALSE(ChatActive);
}

TEST_F(Chat, LinePutCharMovesTheUnfinishedWord)
{
    DoorSession.AnsiGraphics = false;
    struct Case {
        const char* name;
        std::string line; // columns 1 to 79
        char key;
        std::string row1, row2, sent;
    };
    // 60 letters, a blank and 18 letters fill 79 columns. The word is erased with 18 steps and
    // written again in row 2 with the 'z' added, which leaves 20 blanks at the end of row 1.
    std::string words = std::string(60, 'w') + " " + std::string(18, 'k');
    const Case cases[] = {
        {"word moves down", words, 'z', std::string(60, 'w') + Blanks(20), std::string(18, 'k') + "z",
         [] {
             std::string s;
             for (int i = 0; i < 18; ++i) s += "\b \b";
             return s + " \r\n" + std::string(18, 'k') + "z";
         }()},
        {"no blank: wraps by itself", std::string(79, 'n'), 'z', std::string(79, 'n') + "z", "", "z"},
    };
    for (const Case& c : cases) {
        ScreenReset();
        ScreenWindow(1, 1, 80, 23);
        ScreenWrite(c.line);
        CallerSent().clear();
        // The word moves only from column 80, so a line of the wrong length must stop the test
        // here.
        ASSERT_EQ(WhereX(), 80);
        ChatPutChar(c.key);
        EXPECT_EQ(RowText(1), c.row1) << c.name;
        EXPECT_EQ(RowText(2, 1, static_cast<int>(c.row2.size())), c.row2) << c.name;
        EXPECT_EQ(Visible(CallerSent()), Visible(c.sent)) << c.name;
    }
    // Away from column 80 the key is written as it is.
    CallerSent().clear();
    ChatPutChar('q');
    EXPECT_EQ(CallerSent(), "q");
}

// Bytes of a repaint against the least it can send: every character once,
// and one colour sequence wherever the attribute changes. Beside those it
// sends only its fixed frame (colour, clear, colour, blank and backspace,
// cursor). Prints a benchmark line for the bench script.
TEST_F(Chat, RepaintSendsAColourSequenceOnlyWhereTheAttributeChanges)
{
    // A mixed screen: runs of 1 to 7 cells in changing colours.
    SavedCell saved[SavedScreenCells];
    uint8_t attrs[] = {0x07, 0x0F, 0x1E, 0x4F, 0x0B, 0x70, 0x8C, 0x0A};
    int run = 0, which = 0;
    for (int i = 0; i < SavedScreenCells; ++i) {
        if (run == 0) {
            // From 0 the index goes 3, 2, 5, 4, 7, 6, 1, 0 and round again. All eight colours
            // appear and two neighbouring runs always differ, so each run after the first costs a
            // colour sequence.
            which = (which * 5 + 3) % 8;
            run = 1 + i % 7;
        }
        // i % 90 keeps the characters between '!' and 'z'. With no blanks or control codes among
        // them, each cell costs exactly one byte.
        saved[i] = SavedCell{static_cast<uint8_t>('!' + i % 90), attrs[which]};
        --run;
    }
    int foreground = 7, background = 0;
    size_t lowerBound = 0, rowMoves = 0;
    // Counting starts from the colour the repaint's head has already set, 0x07, so a first cell in
    // that colour would cost nothing extra.
    uint8_t last = static_cast<uint8_t>(foreground | background << 4);
    for (int row = 1; row <= 23; ++row) {
        rowMoves += ("\x1b[" + std::to_string(row) + ";1H").size();
        // Row 23 stops at column 78 here as in the other checks, which gives 22 * 80 + 78 = 1838
        // characters.
        for (int col = 1; col <= (row == 23 ? 78 : 80); ++col) {
            const SavedCell& cell = saved[(row - 1) * 80 + col - 1];
            if (cell.attr != last) lowerBound += AttrToAnsi(cell.attr).size();
            last = cell.attr;
            lowerBound += 1;
        }
    }

    RepaintScreen(saved, 12, 7, foreground, background);
    std::string head = "\x1b[0;37;40m\x1b[2J\x1b[H";
    std::string tail = "\x1b[0;37;40m \b\x1b[7;12H";
    ASSERT_EQ(Visible(CallerSent().substr(0, head.size())), Visible(head));
    ASSERT_EQ(Visible(CallerSent().substr(CallerSent().size() - tail.size())), Visible(tail));
    // An exact match, not a limit: a repeated colour sequence or one left out would both fail.
    EXPECT_EQ(CallerSent().size() - head.size() - tail.size(), lowerBound + rowMoves);
    EXPECT_NE(CallerSent().find("\x1b[23;1H"), std::string::npos) << "each row is placed by a cursor move";
    for (int row = 1; row <= 23; ++row)
        for (int col = 1; col <= (row == 23 ? 78 : 80); ++col) {
            const SavedCell& cell = saved[(row - 1) * 80 + col - 1];
            ASSERT_EQ(ScreenCells[row - 1][col - 1].ch, cell.ch) << col << "," << row;
            ASSERT_EQ(ScreenCells[row - 1][col - 1].attr, cell.attr) << col << "," << row;
        }
    EXPECT_EQ(WhereX(), 12);
    EXPECT_EQ(WhereY(), 7);
    std::printf("repaint bytes: %zu sent, %zu lower bound (characters 1838, colour sequences %zu, row moves %zu)\n",
                CallerSent().size(), lowerBound, lowerBound - 1838, rowMoves);
}

TEST_F(Chat, RepaintColoursTheFirstCellsWhenTheyDifferFromTheCurrentColour)
{
    SavedCell saved[SavedScreenCells];
    for (SavedCell& cell : saved) cell = SavedCell{' ', 0x17};
    // Attribute 0 is black on black and a real colour, so it must not be taken for "no colour set
    // yet". The 'X' needs its own sequence, and the next cell needs one back to 0x17.
    saved[0] = SavedCell{'X', 0x00};
    RepaintScreen(saved, 1, 1, 7, 1);
    std::string head = "\x1b[0;37;44m\x1b[2J\x1b[H";
    std::string start = "\x1b[1;1H\x1b[0;30;40mX\x1b[0;37;44m ";
    EXPECT_EQ(Visible(CallerSent().substr(head.size(), start.size())), Visible(start));
    EXPECT_EQ(ScreenCells[0][0].attr, 0x00);

    // Without ANSI no colour goes out at all.
    DoorSession.AnsiGraphics = false;
    CallerSent().clear();
    RepaintScreen(saved, 1, 1, 7, 1);
    // Rows end with CR LF without their trailing blanks.
    std::string rows = "\x0cX";
    // 23 rows have 22 line ends between them. Blanks are dropped although their background is
    // coloured, so after the 'X' just the line ends remain.
    for (int row = 1; row <= 22; ++row) rows += "\r\n";
    EXPECT_EQ(Visible(CallerSent()), Visible(rows + " \b"));
}

// The shell's steps, run without a terminal: COMSPEC names a script.
class Shell : public Chat {
protected:
    void SetUp() override
    {
        Chat::SetUp();
        ASSERT_TRUE(EnterScratchDir("marqchat", home, oldDir));
        // Whether COMSPEC was set is kept apart from its value, so that TearDown can remove a
        // variable that was not there before.
        if (const char* c = std::getenv("COMSPEC")) oldComspec = c, hadComspec = true;
    }
    void TearDown() override
    {
        EXPECT_TRUE(LeaveScratchDir(home, oldDir));
        if (hadComspec)
            setenv("COMSPEC", oldComspec.c_str(), 1);
        else
            unsetenv("COMSPEC");
        Chat::TearDown();
    }
    // Writes a script into the scratch directory and points COMSPEC at it. A second call in the
    // same test would overwrite the first script.
    std::string Script(const std::string& body)
    {
        std::string path = home + "/shell.sh";
        // The temporary stream closes at the end of this statement. The text is therefore on disk,
        // and the file no longer open for writing, before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        setenv("COMSPEC", path.c_str(), 1);
        return path;
    }
    std::string oldDir, home, oldComspec;
    bool hadComspec = false;
};

TEST_F(Shell, ShellRunsAndTheDirectoryAndScreenComeBack)
{
    // The file name is relative, so "ran" lands in the scratch directory only if the shell started
    // there. The cd affects the shell's own process.
    Script("pwd > ran; cd /");
    DrawDoorScreen();
    Cell before[ScreenRows][ScreenCols];
    std::copy(&ScreenCells[0][0], &ScreenCells[0][0] + ScreenRows * ScreenCols, &before[0][0]);
    CallerSent().clear();
    RunDosShell();

    std::ifstream ran(home + "/ran");
    std::string shellDir;
    std::getline(ran, shellDir);
    EXPECT_EQ(shellDir, home) << "the shell starts in the door's directory";
    EXPECT_EQ(DosGetCurDir(), home);
    std::string told = "\x1b[0;1;33;40m\x1b[0;37;40m\r\n\x1b[0;1;33;40mYour sysop has dropped to DOS.....";
    EXPECT_EQ(Visible(CallerSent().substr(0, told.size())), Visible(told));
    for (int row = 1; row <= 22; ++row)
        for (int col = 1; col <= 80; ++col)
            ASSERT_EQ(ScreenCells[row - 1][col - 1].ch, before[row - 1][col - 1].ch) << col << "," << row;
    EXPECT_EQ(WhereX(), 10);
    EXPECT_EQ(WhereY(), 5);
    EXPECT_EQ(TextAttr, 0x1E);
    EXPECT_EQ(CallerSent().find("Type EXIT"), std::string::npos) << "the local note is the sysop's alone";
}

TEST_F(Shell, MissingShellGoesOnAtOnce)
{
    // With no program at this path the shell step must return by itself; the caller is still told,
    // and the cursor and directory come back.
    setenv("COMSPEC", (home + "/nothing-here").c_str(), 1);
    GotoXY(4, 4);
    RunDosShell();
    EXPECT_EQ(DosGetCurDir(), home);
    EXPECT_EQ(WhereX(), 4);
    EXPECT_NE(CallerSent().find("Your sysop has dropped to DOS....."), std::string::npos);
}

TEST_F(Shell, DirectoryGoneMeanwhileStopsTheDoor)
{
    std::string dir = home + "/door";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The script file lies in the parent directory, so the door's directory is empty and rmdir can
    // remove it. With nowhere to return to, the door ends with code 3 and names the error on
    // stderr.
    Script("rmdir \"$PWD\"");
    EXPECT_EXIT(RunDosShell(), ::testing::ExitedWithCode(3), "Runtime error 3");
}

TEST_F(Shell, WithoutASysopTerminalTheShellIsNotStarted)
{
    Script("touch ran");
    // Calls DosShell, not RunDosShell as the tests above do. It checks for a sysop terminal first,
    // so neither the script's file nor a message to the caller appears.
    DosShell();
    EXPECT_FALSE(std::filesystem::exists(home + "/ran"));
    EXPECT_EQ(CallerSent(), "");
}

} // namespace
