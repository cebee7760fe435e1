// The lister's main flow: the ANSI gate, both menu variants, the menu keys,
// the add gate and the ways back to the board.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "door/console.h"
#include "door/session.h"
#include "door/status.h"
#include "lister/listfile.h"
#include "lister/mainmenu.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/unit/lister/lister_support.h"

namespace {

// Takes out just the colour sequences, those ending in m. Any other escape sequence, a clear
// screen or a cursor move, stays in the text and makes an exact comparison fail.
std::string WithoutColours(const std::string& bytes)
{
    return std::regex_replace(bytes, std::regex("\x1b\\[[0-9;]*m"), "");
}

size_t Count(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    // The search resumes one byte after a match's start, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

// What a door that ended left behind, written by an exit handler in the
// child so the test can look at it.
void DumpAtExit()
{
    // The child is a separate process whose memory is gone once it ends, so its results travel
    // through files. The relative names land in the scratch directory, which the parent shares.
    std::ofstream("sent.bin", std::ios::binary) << CallerSent();
    std::ofstream cells("screen.bin", std::ios::binary);
    cells.write(reinterpret_cast<const char*>(ScreenCells), sizeof ScreenCells);
    // The first line is the number of keys left unread; a test that expects all of them consumed
    // looks for "0\n" at the start.
    std::ofstream("state.txt") << Keystrokes.size() << "\n" << StatusTitle << "\n";
}

// Gives each test a scratch directory, a fresh session, a blank screen and a caller line kept in
// memory. Flows that return are called directly; flows that end the process go through ToTheEnd,
// after which the same checks work on the child's results.
class MainMenuTest : public ::testing::Test {
protected:
    std::string dir;
    std::string oldCwd;

    void SetUp() override
    {
        ASSERT_TRUE(EnterScratchDir("mainmenu-test-", dir, oldCwd));

        ScreenReset();
        // The menus leave the cursor at column 1 of row 23, the last row of this window.
        ScreenWindow(1, 1, 80, 23);
        // The whole record is replaced, so a field one test changes, such as AnsiGraphics or
        // BaudRate, does not carry over into the next.
        DoorSession = DoorSessionRecord{};
        DoorSession.UserName = "TEST CALLER";
        DoorSession.SecurityLevel = 10;
        DoorSession.BaudRate = 19200;
        DoorSession.ComPort = 1;
        DosTime now = DosGetTime(); // a full hour left
        DoorSession.LogonTime = LogonClock{now.hour, now.minute, now.second, now.hundredths};
        ASSERT_TRUE(OpenCallerOnMemoryLine());
        KbdClear();
        KbdHaltWhenEmpty = true;
        StartTyping(false); // keys only, no screen snapshots
        FreshListerState();
    }
    void TearDown() override
    {
        ComClose();
        Keystrokes.clear();
        ASSERT_TRUE(LeaveScratchDir(dir, oldCwd));
    }

    // Takes over the screen and the bytes a child door left at its end.
    void LoadDump()
    {
        // Overwrites the parent's own buffer, so checks on CallerSent() after this see the child's
        // bytes.
        CallerSent() = ReadFileBytes("sent.bin");
        std::string cells = ReadFileBytes("screen.bin");
        // Guards the copy below, which would read past the end of a short or absent dump. A failed
        // ASSERT leaves just this function; ToTheEnd and the test carry on.
        ASSERT_EQ(cells.size(), sizeof ScreenCells);
        std::memcpy(ScreenCells, cells.data(), sizeof ScreenCells);
    }
    // A flow that ends the door, in a child with its own caller line; then
    // what it left.
    void ToTheEnd(void (*flow)())
    {
        // The parent's line is closed before the child opens its own, and it is not reopened here.
        // A test must not expect to send anything from the parent afterwards.
        CloseCallerLine();
        // The block runs in the child alone. It passes if the flow ends the process with code 0; a
        // flow that returns is a failure. The dump handler has to be registered before the flow
        // starts, or nothing would be written at exit.
        EXPECT_EXIT(
            {
                ExitProcAdd(DumpAtExit);
                EXPECT_TRUE(OpenCallerOnMemoryLine());
                flow();
            },
            ::testing::ExitedWithCode(0), "");
        LoadDump();
    }
};

// The record is zeroed before the two names are set, so the remaining fields are known to be empty
// in memory and in a saved file.
Listing Board(const std::string& name, const std::string& sysop)
{
    Listing l;
    std::memset(&l, 0, sizeof l);
    l.bbsName.set(name);
    l.sysopName.set(sysop);
    return l;
}

// Padded to 24 characters each, the width of the columns compared: 29 to 52 in the ANSI menu, 30
// to 53 in the sysop's picture beside the RIP menu.
const char* const Items[4] = {
    "1. Enter Your BBS       ",
    "2. View BBS list        ",
    "3. Edit your listing    ",
    "4. Delete your Listing  ",
};

// Mind the argument order in the checks: Chars takes the row, then the first and last column,
// while At takes the column, then the row.
TEST_F(MainMenuTest, AnsiMenuCells)
{
    ShowMainMenu();
    // Title box, style 4, yellow frame, light cyan texts.
    EXPECT_EQ(Chars(2, 20, 61), "\xD6" + std::string(40, '\xC4') + "\xB7");
    EXPECT_EQ(At(20, 2).attr, 0x0E);
    EXPECT_EQ(At(20, 3).ch, 0xBA);
    EXPECT_EQ(Chars(3, 32, 50), "Marqueline V1.3 RIP");
    EXPECT_EQ(At(32, 3).attr, 0x0B);
    std::string maker = MakerLine;
    // Centres the text in the box that starts at column 20. The 19-character title above follows
    // the same rule: 20 + 20 - 9 + 1 = 32, its first column.
    int makerColumn = 20 + 20 - static_cast<int>(maker.size()) / 2 + 1;
    EXPECT_EQ(Chars(4, makerColumn, makerColumn + static_cast<int>(maker.size()) - 1), maker);
    EXPECT_EQ(Chars(5, 20, 61), "\xD3" + std::string(40, '\xC4') + "\xBD");
    // The shadow is the box shifted one column right and one row down, so its bottom edge shows at
    // columns 21 to 62 of row 6, black on black.
    EXPECT_EQ(Chars(6, 21, 62), "\xD3" + std::string(40, '\xC4') + "\xBD") << "bottom shadow";
    EXPECT_EQ(At(21, 6).attr, 0x00);

    // Menu box, style 2, white frame.
    EXPECT_EQ(At(10, 9).ch, 0xD5);
    EXPECT_EQ(At(71, 9).ch, 0xB8);
    EXPECT_EQ(Chars(9, 36, 46), " Main Menu ");
    EXPECT_EQ(At(36, 9).attr, 0x0F);
    for (int i = 0; i < 4; i++) {
        int row = 11 + i;
        SCOPED_TRACE("menu row " + std::to_string(row));
        EXPECT_EQ(At(10, row).ch, 0xB3);
        EXPECT_EQ(At(10, row).attr, 0x0F);
        EXPECT_EQ(Chars(row, 29, 52), Items[i]);
        EXPECT_EQ(At(29, row).attr, 0x0E) << "the digit is yellow";
        EXPECT_EQ(At(30, row).attr, 0x0B);
        EXPECT_EQ(At(71, row).ch, 0xB3);
        EXPECT_EQ(At(72, row).attr, 0x00);
    }
    EXPECT_EQ(Chars(10, 11, 70), std::string(60, ' '));
    EXPECT_EQ(Chars(15, 11, 70), std::string(60, ' '));
    EXPECT_EQ(Chars(16, 29, 52), "[ESC] or [Q]uit to Exit!");
    EXPECT_EQ(At(29, 16).attr, 0x0E);
    // The prompt interrupts the bottom border: the corner and 20 line characters fill columns 10
    // to 30, and the prompt's 20 characters follow from 31.
    EXPECT_EQ(Chars(17, 10, 30), "\xC0" + std::string(20, '\xC4'));
    EXPECT_EQ(Chars(17, 31, 50), " ENTER YOUR CHOICE! ");
    EXPECT_EQ(At(31, 17).attr, 0x0F);
    EXPECT_EQ(At(71, 17).ch, 0xD9);
    EXPECT_EQ(Chars(18, 11, 72), "\xC0" + std::string(60, '\xC4') + "\xD9");
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 23);
    // Position 0 means these are the very first bytes sent, not merely present somewhere.
    EXPECT_EQ(CallerSent().find("\x1b[0;30;40m\x1b[2J"), 0u) << "cleared in black first";
    // This marker opens the RIP script, so its absence shows that the ANSI variant was chosen.
    EXPECT_EQ(CallerSent().find("$COFF$"), std::string::npos);
}

TEST_F(MainMenuTest, RipMenuScriptAndLocalPicture)
{
    ListerState.ripDetected = true;
    ShowMainMenu();
    const std::string lines = "$COFF$\r\n"
                              "\x0C\r\n"
                              "!|1K|*|w0010271610|S010B|F4T450F|S0103|B2X0WFK2O|B5A3KD28G\r\n"
                              "!|1B00000200MW030B030F080700000F07000000|Y00000200\r\n"
                              "!|1U2R0TF52A0000<>Marqueline V1.3 RIP<>|1U503CCI810000<><>\r\n"
                              "!|1B0000020PIO030E000F080100000F07000000|Y00000100|1U6V3LB0400000<>Main Menu<>\r\n"
                              "!|1B0A05030QPO030B000F080600060F0700000A|1U6O4O00001X00<> Enter Your BBS<>1\r\n"
                              "!|1U6O5C00002E00<> View Listings<>2|1U6O6000001W00<> Edit Listing<>3\r\n"
                              "!|1U6O6O00002A00<> Remove Listing<>4|1U6O7C00002920<> Quit to BBS<>Q|#|#|#\r\n";
    // Colour changes are tolerated anywhere, but a cursor move, a clear screen or a piece of the
    // local text picture reaching the caller would break the equality.
    EXPECT_EQ(WithoutColours(CallerSent()), lines) << "the caller gets the script and nothing else";

    // The sysop's text picture: local boxes, one column wider.
    EXPECT_EQ(At(1, 1).ch, ' ');
    EXPECT_EQ(At(1, 1).attr, 0x0F);
    // The frame ends at column 62 instead of 61. The extra column also moves the centred title and
    // the menu items one to the right of their ANSI places.
    EXPECT_EQ(Chars(2, 20, 62), "\xD5" + std::string(41, '\xCD') + "\xB8");
    EXPECT_EQ(At(20, 2).attr, 0x0E);
    EXPECT_EQ(Chars(3, 33, 51), "Marqueline V1.3 RIP");
    EXPECT_EQ(At(33, 3).attr, 0x0F);
    EXPECT_EQ(At(62, 3).ch, 0xB3);
    for (int i = 0; i < 4; i++) {
        int row = 11 + i;
        SCOPED_TRACE("menu row " + std::to_string(row));
        EXPECT_EQ(Chars(row, 30, 53), Items[i]);
        EXPECT_EQ(At(30, row).attr, 0x0E);
        EXPECT_EQ(At(31, row).attr, 0x0B);
        EXPECT_EQ(At(10, row).ch, 0xB3);
        EXPECT_EQ(At(72, row).ch, 0xB3);
        EXPECT_EQ(At(73, row).attr, 0x00);
    }
    EXPECT_EQ(Chars(16, 30, 53), "[ESC] or [Q]uit to Exit!");
    EXPECT_EQ(Chars(17, 31, 50), " ENTER YOUR CHOICE! ");
    EXPECT_EQ(At(73, 17).ch, ' ');
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 23);
}

TEST_F(MainMenuTest, MenuIgnoresOtherKeysAndLeavesWithEscOrQ)
{
    // Three keys the menu must ignore come before the exit key, so each round covers both halves
    // of the test's name.
    for (const char* exitKey : {"q", "Q", "\x1b"}) {
        SCOPED_TRACE(exitKey);
        CallerSent().clear();
        // The child reads its own copy of the queue. The parent's copy stays full after a round
        // and would put old keys before the new ones.
        Keystrokes.clear();
        Type(std::string("5A\r") + exitKey);
        auto start = std::chrono::steady_clock::now();
        ToTheEnd(RunMainMenu);
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // The time includes starting and ending the child, so just a lower bound is checked, with
        // 50 ms of slack below the full second.
        EXPECT_GE(ms, 950) << "the message stays for a second";
        EXPECT_EQ(Count(CallerSent(), "Main Menu"), 1u) << "ignored keys do not redraw the menu";
        // One clear belongs to the menu and one to the exit screen. A redraw after an ignored key
        // would add another.
        EXPECT_EQ(Count(CallerSent(), "\x1b[2J"), 2u);
        EXPECT_NE(CallerSent().find("\x1b[0;1;37;40m\x1b[2J\x1b[H\x1b[10;32HRETURNING TO BBS!\x1b[0;37;40m"),
                  std::string::npos);
        EXPECT_EQ(Chars(10, 32, 48), "RETURNING TO BBS!");
        EXPECT_EQ(At(32, 10).attr, 0x0F);
        EXPECT_EQ(ReadFileBytes("state.txt").substr(0, 2), "0\n") << "every key was read";
    }
}

TEST_F(MainMenuTest, CallerWithoutAccessGoesStraightToBrowsing)
{
    // Without access RunMainMenu returns to its caller after browsing instead of ending the
    // process, so no child is needed here.
    ListerState.accessGranted = false;
    ListerState.table[1] = Board("ONLY BOARD", "Somebody");
    ListerState.listingCount = 1;
    Type("Q");
    RunMainMenu();
    EXPECT_EQ(CallerSent().find("Main Menu"), std::string::npos);
    EXPECT_NE(CallerSent().find("ONLY BOARD"), std::string::npos) << "the browse card came first";
    // Drops the browse output, so that the exact comparison below covers ReturnToBoard alone.
    CallerSent().clear();
    ReturnToBoard();
    EXPECT_EQ(CallerSent(), "\x1b[0;1;37;40m\x1b[2J\x1b[H\x1b[10;32HRETURNING TO BBS!"
                            "\x1b[0;37;40m\x1b[0;37;40m\x1b[2J\x1b[H");
    // Unlike leaving through the menu, where the message is still on the screen at the end,
    // ReturnToBoard clears again after showing it.
    EXPECT_EQ(Chars(10, 1, 80), std::string(80, ' ')) << "the exit screen is cleared";
}

TEST_F(MainMenuTest, FullTableShowsItsScreenAndWaitsForEnterOnly)
{
    // Slots count from 1. The sysop names S1 to S110 differ from the session's user, so no listing
    // here is the caller's own.
    for (int i = 1; i <= MaxListings; i++) ListerState.table[i] = Board("B", "S" + std::to_string(i));
    ListerState.listingCount = 110;
    // Esc, x and 1 must not close the screen. The queue can be empty afterwards only if the wait
    // went on as far as the Enter.
    Type("\x1bx1\r");
    AddGate();
    EXPECT_TRUE(Keystrokes.empty());
    EXPECT_EQ(ListerState.listingCount, 110);
    EXPECT_FALSE(ListerState.ownListingPresent);
    EXPECT_EQ(Chars(3, 32, 50), "Marqueline V1.3 RIP");
    EXPECT_EQ(At(20, 2).ch, 0xD5);
    EXPECT_EQ(At(10, 9).ch, 0xC9);
    EXPECT_EQ(At(10, 9).attr, 0x0E);
    // The number shown is one more than the 110 listings present.
    EXPECT_EQ(Chars(11, 16, 66), "Sorry but you are the 111th BBS to register and    ");
    EXPECT_EQ(Chars(12, 16, 66), "this program will only take 110 listings! Ask your ");
    EXPECT_EQ(Chars(13, 16, 66), "Sysop to Start a New Copy in a new directory       ");
    EXPECT_EQ(Chars(15, 16, 66), "Thank You for your support!                        ");
    EXPECT_EQ(At(16, 11).attr, 0x0F);
    EXPECT_EQ(Chars(16, 28, 53), " PRESS ENTER TO CONTINUE! ");
    EXPECT_EQ(At(10, 16).ch, 0xC8);
    EXPECT_EQ(At(71, 16).ch, 0xBC);
}

TEST_F(MainMenuTest, OwnListingMakesTheAddChoiceDoNothing)
{
    ListerState.ownListingPresent = true;
    ListerState.listingCount = 3;
    AddGate();
    EXPECT_EQ(CallerSent(), "");
    EXPECT_EQ(ListerState.listingCount, 3);
}

TEST_F(MainMenuTest, AddedListingIsFoundByTheNextLoad)
{
    struct Case {
        const char* name;
        bool slotOneUsed;
        int expectedSlot;
    };
    const Case cases[] = {
        {"empty table: the new listing takes slot 1", false, 1},
        {"one listing: the new one follows it", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorSession.BaudRate = 0; // the terminal queries answer at once
        std::ofstream("MARQLIN.SEC") << "1\r\n";
        // Removes the file the previous round left, so the first case loads without one and the
        // second writes its own.
        unlink("MARQLIN.DAT");
        if (c.slotOneUsed) {
            // The table in memory still holds the previous round's listing and would otherwise be
            // saved with the new one.
            std::memset(&ListerState.table, 0, sizeof ListerState.table);
            ListerState.table[1] = Board("FIRST", "Somebody");
            SaveListingFile();
        }
        LoadListings();
        // Both cases load as 1, since an empty table counts as one too. The count alone therefore
        // cannot tell whether slot 1 is free.
        ASSERT_EQ(ListerState.listingCount, 1);
        // Name, empty city, state, area code and number, Enter at the
        // prompt, a short description, and no to both screen questions.
        Keystrokes.clear();
        // Esc ends the description. The N after \x1b is not a hex digit, so the escape stops
        // there; a letter from A to F would be swallowed into it.
        Type("my board\r\r\r\r\r\r\rHi\x1bN\rN\r");
        AddGate();
        EXPECT_TRUE(Keystrokes.empty());
        EXPECT_TRUE(ListerState.ownListingPresent);
        // Loading again checks what reached the disk: the count, the ownership flag and the names
        // now come from the file, not from what AddGate left in memory.
        LoadListings();
        EXPECT_EQ(ListerState.listingCount, c.expectedSlot);
        EXPECT_TRUE(ListerState.ownListingPresent);
        EXPECT_EQ(ListerState.table[c.expectedSlot].sysopName.str(), "TEST CALLER");
        // The name was typed in lower case and is stored in capitals. Just its first eight
        // characters are compared, leaving out whatever follows in the field.
        EXPECT_EQ(ListerState.table[c.expectedSlot].bbsName.str().substr(0, 8), "MY BOARD");
    }
}

TEST_F(MainMenuTest, CallerWithoutAnsiIsTurnedAwayBeforeAnyFile)
{
    DoorSession.AnsiGraphics = false;
    Type("x\r");
    ToTheEnd(ListerMain);
    EXPECT_EQ(Chars(1, 1, 46), "You must have ANSI Loaded to use this Program!");
    EXPECT_EQ(Chars(2, 1, 24), "Press enter to continue!");
    std::string state = ReadFileBytes("state.txt");
    // No keys are left, so the x was read and passed over before the Enter. The title is already
    // set although the caller is refused.
    EXPECT_EQ(state, "0\nMARQUELINE V1.3 RIP " + std::string(MakerLine) + "\n");
    EXPECT_NE(access("MARQLIN.DAT", F_OK), 0) << "no file is touched";
}

TEST_F(MainMenuTest, StartUpSeedsLoadsAndShowsTheMenu)
{
    std::ofstream("MARQLIN.SEC") << "10\r\n";
    DoorSession.BaudRate = 0;
    Type("Q");
    ToTheEnd(ListerMain);
    // The seeded file has its full size from the start: 110 slots of 420 bytes make 46200, however
    // few are used.
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT").size(), 46200u);
    EXPECT_EQ(Chars(10, 32, 48), "RETURNING TO BBS!");
}

} // namespace
