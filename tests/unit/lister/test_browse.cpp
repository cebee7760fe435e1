// Browsing: the card, the record line, the command keys, the screen views
// and help, in their ANSI and RIP forms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "door/console.h"
#include "door/session.h"
#include "lister/browse.h"
#include "lister/listfile.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/unit/lister/lister_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the listing browser on a prepared table by typing command keys, and judges it by the bytes
// the caller received, the local screen cells and the snapshots kept as keys are read. Put and
// Boards fill ListerState, Browse queues the keys and runs BrowseListings, and Records and Bells
// read the result back from the caller's capture. Capture and snapshots grow from run to run, so a
// test that expects exact contents from a second run clears them first. A slot with an empty sysop
// name counts as free, which is why a board gets a sysop by default.
struct Board {
    std::string name;
    std::string sysop = "A SYSOP";
    std::string city = "Springfield";
    std::string state = "IL";
    std::string area = "217";
    std::string phone = "555-0142";
    std::string description = "";
    std::string ansi = "";
    std::string rip = "";
};

// Screen positions count from 1 and the array from 0, so column 7 of row 16 is read from
// cells[15][6].
char Ch(const Cell (&cells)[ScreenRows][ScreenCols], int column, int row)
{
    return static_cast<char>(cells[row - 1][column - 1].ch);
}

class BrowseTest : public ListerTest {
protected:
    // Fills the table in memory directly, without going through the listing file.
    void Put(int slot, const Board& b)
    {
        Listing& l = ListerState.table[slot];
        l.bbsName.set(b.name);
        l.sysopName.set(b.sysop);
        l.city.set(b.city);
        l.state.set(b.state);
        l.areaCode.set(b.area);
        l.phoneNumber.set(b.phone);
        l.description.set(b.description);
        l.ansiScreen.set(b.ansi);
        l.ripScreen.set(b.rip);
    }

    // Slots above the given count keep what they held, so a test that runs several counts clears
    // the table before calling this.
    void Boards(int count)
    {
        for (int i = 1; i <= count; i++) Put(i, {.name = "BOARD " + std::to_string(i)});
        ListerState.listingCount = static_cast<int16_t>(count);
    }

    // The listing numbers of the record lines in the order they were sent.
    std::vector<int> Records()
    {
        std::vector<int> numbers;
        std::regex re("Record (\\d+) OF (\\d+) Total");
        // The matches point into the capture itself. This works because CallerSent() gives a
        // reference to one lasting string; a copy for each call would leave begin and end in
        // different strings.
        for (auto it = std::sregex_iterator(CallerSent().begin(), CallerSent().end(), re); it != std::sregex_iterator();
             ++it)
            numbers.push_back(std::stoi((*it)[1]));
        return numbers;
    }

    int Bells() { return static_cast<int>(std::count(CallerSent().begin(), CallerSent().end(), '\x07')); }

    // Drops keys left over from an earlier run before queuing the new ones. The keys have to end
    // the browse themselves, normally with a Q.
    bool Browse(const std::string& keys)
    {
        Keystrokes.clear();
        Type(keys);
        return BrowseListings();
    }
};

TEST_F(BrowseTest, CardShowsLabelsValuesAndDescriptionBreaks)
{
    // The description holds both orders of line break, CR LF after AB and LF CR after CD, so that
    // each can be seen to give one new row and not two.
    Put(1, {.name = "MY BOARD",
            .sysop = "JOE USER",
            .city = "Austin",
            .state = "TX",
            .area = "512",
            .phone = "555-1234",
            .description = "AB\r\nCD\n\rEF"});
    ShowListingCard();

    struct {
        int column, row;
        const char* label;
        const char* value;
    } fields[] = {
        {13, 6, "BBS Name :", "MY BOARD"}, {13, 8, "Sysop :", "JOE USER"}, {13, 10, "City :", "Austin"},
        {50, 10, "State :", "TX"},         {13, 12, "Area Code :", "512"}, {40, 12, "Phone Number :", "555-1234"},
    };
    for (const auto& f : fields) {
        int labelLength = static_cast<int>(std::strlen(f.label));
        int valueLength = static_cast<int>(std::strlen(f.value));
        EXPECT_EQ(CellText(ScreenCells, f.column, f.row, labelLength), f.label);
        EXPECT_EQ(Attr(ScreenCells, f.column, f.row), 0x0E) << f.label;
        // A value begins right behind its label: "BBS Name :" at column 13 has 10 characters, so
        // the board name starts at column 23.
        EXPECT_EQ(CellText(ScreenCells, f.column + labelLength, f.row, valueLength), f.value);
        EXPECT_EQ(Attr(ScreenCells, f.column + labelLength, f.row), 0x0F) << f.label;
    }

    // CR LF and LF CR both bring the next character to column 7 of the next row.
    struct {
        char ch;
        int column, row;
    } placed[] = {
        {'A', 7, 16}, {'B', 8, 16}, {'C', 7, 17}, {'D', 8, 17}, {'E', 7, 18}, {'F', 8, 18},
    };
    for (const auto& p : placed) {
        EXPECT_EQ(Ch(ScreenCells, p.column, p.row), p.ch) << p.ch;
        EXPECT_EQ(Attr(ScreenCells, p.column, p.row), 0x0F) << p.ch;
    }
    // The caller gets an explicit cursor move to row 17, column 7 directly before the C, which
    // keeps the text off the left edge of the card.
    EXPECT_NE(CallerSent().find("\x1b[17;7HC"), std::string::npos);
}

TEST_F(BrowseTest, FreeSlotDrawsNoCard)
{
    ListerState.table[1].bbsName.set("LEFTOVER"); // sysop empty: free
    ShowListingCard();
    EXPECT_EQ(CallerSent(), "");
    // 111 and 0 lie just outside the slots 1 to 110, so neither may be used to read the table.
    ListerState.currentListing = 111;
    ShowListingCard();
    ListerState.currentListing = 0;
    ShowListingCard();
    EXPECT_EQ(CallerSent(), "");
}

TEST_F(BrowseTest, DescriptionStopsAtTheFifteenthBreak)
{
    std::string description;
    // CR and LF each count as a break. Seven lines use up 14, and the fifteenth is the CR after
    // the eighth line, so the letters b to i appear and j and k do not.
    for (int line = 1; line <= 10; line++) description += std::string(3, static_cast<char>('a' + line)) + "\r\n";
    Put(1, {.name = "LONG", .description = description});
    ShowListingCard();
    // The eight lines fill rows 16 to 23.
    for (int line = 1; line <= 8; line++)
        EXPECT_EQ(CellText(ScreenCells, 7, 15 + line, 3), std::string(3, static_cast<char>('a' + line))) << line;
    // The ninth and tenth lines are never written.
    EXPECT_EQ(CallerSent().find('j'), std::string::npos);
    EXPECT_EQ(CallerSent().find('k'), std::string::npos);
}

// A length byte can claim more than its field holds, such as 255 for a board name of 30. The card
// has to limit each value by the width of the field and not by that byte.
TEST_F(BrowseTest, DamagedRecordIsShownWithinItsSlot)
{
    Listing& l = ListerState.table[1];
    std::memset(&l, 'X', sizeof l);
    l.sysopName.len = 200;
    // The Ys set this field apart from the Xs around it: thirty in a row show the name cut to its
    // width, and a thirty-first would mean that reading went on past the end.
    std::memset(l.sysopName.data, 'Y', sizeof l.sysopName.data);
    l.bbsName.len = 255;
    l.city.len = 31;
    l.description.len = 255;
    // Bytes that would clear the screen or move the cursor if they were carried out, placed where
    // ordinary description text is expected.
    const std::string junk = "\x1b[2J\x1b[99;99H\x01\x08\x0c\x1b[";
    std::memcpy(l.description.data, junk.data(), junk.size());
    l.ansiScreen.len = 255;
    l.ripScreen.len = 255;
    ListerState.table[2].bbsName.set(std::string(30, 'Y'));
    ShowListingCard();
    // Each value stops at its field's width.
    EXPECT_NE(CallerSent().find(std::string(30, 'Y')), std::string::npos);
    EXPECT_EQ(CallerSent().find(std::string(31, 'Y')), std::string::npos);
    EXPECT_EQ(CallerSent().find(std::string(31, 'X')), std::string::npos);
    EXPECT_NE(CallerSent().find("\x1b[16;7H\x1b"), std::string::npos);
}

TEST_F(BrowseTest, AvailabilityLine)
{
    struct Case {
        const char* what;
        std::string ansi, rip;
        std::vector<std::string> files;
        const char* expected; // nullptr: no line
        // The line is centred on 80 columns: 34 characters give 40 - 17 = 23, and the RIP text
        // with 33 gives 40 - 16 = 24.
        int column;
    } cases[] = {
        {"both", "B.ANS", "B.RIP", {"B.ANS", "B.RIP"}, ">>>>>> ANSI and RIP screen available! <<<<<<", 18},
        {"ansi only", "B.ANS", "B.RIP", {"B.ANS"}, ">>>>> ANSI screen available! <<<<<", 23},
        {"rip only", "B.ANS", "B.RIP", {"B.RIP"}, ">>>>> RIP screen available! <<<<<", 24},
        {"rip only, no ansi name", "", "B.RIP", {"B.RIP"}, ">>>>> RIP screen available! <<<<<", 24},
        {"found whatever its case", "b.ans", "", {"B.ANS"}, ">>>>> ANSI screen available! <<<<<", 23},
        {"ansi missing, rip empty", "B.ANS", "", {}, nullptr, 0},
        {"name with a path", "../B.ANS", "..\\B.RIP", {"../B.ANS", "../B.RIP"}, nullptr, 0},
        {"dot names", ".", "..", {}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is rebuilt for each case, since a file left from the case before would make a
        // screen appear available.
        fs::remove_all(dir / "SCREENS");
        fs::create_directory(dir / "SCREENS");
        // For the names with a path this writes beside SCREENS and not into it. The files do
        // exist, yet the card must not offer them.
        for (const std::string& f : c.files) WriteFile(dir / "SCREENS" / f, "x");
        ScreenReset();
        CallerSent().clear();
        Put(1, {.name = "SCREENS", .ansi = c.ansi, .rip = c.rip});
        ShowListingCard();
        std::string row14 = CellText(ScreenCells, 1, 14, 80);
        if (c.expected) {
            std::string expected = c.expected;
            EXPECT_EQ(row14.substr(c.column - 1, expected.size()), expected);
            EXPECT_EQ(Attr(ScreenCells, c.column, 14), 0x05);
        } else {
            // The whole row is compared, so a line drawn at some other column would fail as well.
            EXPECT_EQ(row14, std::string(80, ' '));
        }
    }
}

// Drawing the card for this board name replaces the screen name in the table itself: OTHER.ANS is
// gone afterwards and MARQLIN.ANS stands in its place.
TEST_F(BrowseTest, QuilsWorldAlwaysOffersTheHouseAnsiScreen)
{
    WriteFile(dir / "SCREENS" / "MARQLIN.ANS", "x");
    Put(1, {.name = "Quil's World", .ansi = "OTHER.ANS"});
    ShowListingCard();
    EXPECT_EQ(ListerState.table[1].ansiScreen.str(), "MARQLIN.ANS");
    EXPECT_EQ(CellText(ScreenCells, 23, 14, 34), ">>>>> ANSI screen available! <<<<<");
}

TEST_F(BrowseTest, CommandKeys)
{
    struct Case {
        const char* what;
        int count;
        std::string keys;
        bool access;
        // The first number comes from the opening draw, before a key is read, and each command
        // that redraws adds another. "\r\rQ" with two boards gives 1, 2 and, after the wrap, 1
        // again; ignored keys add nothing.
        std::vector<int> shown;
        int bells;
        // True asks for the door to end, which happens when Q is pressed without access. With
        // access, Q only leaves the browser.
        bool result;
    } cases[] = {
        {"enter twice wraps with one bell", 2, "\r\rQ", true, {1, 2, 1}, 1, false},
        {"N and n step on", 3, "NnQ", true, {1, 2, 3}, 0, false},
        {"B to the last, T to the first", 2, "BTQ", true, {1, 2, 1}, 0, false},
        {"B on the last stays", 3, "BBQ", true, {1, 3, 3}, 0, false},
        {"escape and other keys ignored",
         2,
         "\x1bxZ9[\r"
         "q",
         true,
         {1, 2},
         0,
         false},
        {"R without RIP shows the same", 2, "\rRQ", true, {1, 2, 2}, 0, false},
        {"A without a screen shows the same", 2, "AQ", true, {1, 1}, 0, false},
        {"H then any key shows the same", 2, "\rHxQ", true, {1, 2, 2}, 0, false},
        {"search menu T shows the same", 2, "\rSTQ", true, {1, 2, 2}, 0, false},
        {"search menu Q goes back one", 3, "\r\rSQQ", true, {1, 2, 3, 2}, 0, false},
        {"one listing: every advance rings", 1, "\r\rQ", true, {1, 1, 1}, 2, false},
        {"Q without access ends the door", 2, "\rQ", false, {1, 2}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerSent().clear();
        // Boards fills just the slots it is asked for, so boards from a case with a higher count
        // would otherwise remain.
        std::memset(&ListerState.table, 0, sizeof ListerState.table);
        Boards(c.count);
        ListerState.accessGranted = c.access;
        ListerState.currentListing = 5; // browsing always starts at 1
        EXPECT_EQ(Browse(c.keys), c.result);
        EXPECT_EQ(Records(), c.shown);
        EXPECT_EQ(Bells(), c.bells);
        // This also proves that H and S each take one more key for themselves: in "\rHxQ" the x
        // answers the help prompt and does not reach the browser.
        EXPECT_TRUE(Keystrokes.empty());
    }
}

TEST_F(BrowseTest, TypeAheadIsDropped)
{
    Boards(3);
    // These keys are waiting before the browse starts. If they were kept, records 2, 3 and 1 would
    // follow the opening one before Q was read.
    for (char k : std::string("NNN")) KbdPush(static_cast<uint8_t>(k));
    EXPECT_FALSE(Browse("Q"));
    EXPECT_EQ(Records(), std::vector<int>{1});
}

TEST_F(BrowseTest, RecordLineAndEmptyTable)
{
    Boards(2);
    Browse("\rQ");
    // The text has 19 characters, which centres it at 40 - 9 = 31.
    EXPECT_NE(CallerSent().find("\x1b[4;31HRecord 1 OF 2 Total"), std::string::npos);
    // One snapshot belongs to each key read, Enter and Q, so index 1 is the screen after the step
    // to record 2.
    ASSERT_EQ(Snapshots.size(), 2u);
    EXPECT_EQ(CellText(Snapshots[1].cells, 31, 4, 19), "Record 2 OF 2 Total");
    EXPECT_EQ(Attr(Snapshots[1].cells, 31, 4), 0x0B);

    // No listing at all: the bar and NO LISTINGS!, and every advance rings.
    CallerSent().clear();
    Snapshots.clear();
    std::memset(&ListerState.table, 0, sizeof ListerState.table);
    // An empty table is counted as 1, not 0, so Enter is already at the last listing and rings as
    // it wraps.
    ListerState.listingCount = 1;
    Browse("\rQ");
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(Bells(), 1);
    ASSERT_EQ(Snapshots.size(), 2u);
    for (const Snapshot& s : Snapshots) {
        EXPECT_EQ(CellText(s.cells, 34, 10, 12), "NO LISTINGS!");
        EXPECT_EQ(CellText(s.cells, 3, 1, 6), "Search");
    }
}

TEST_F(BrowseTest, AnsiBarCells)
{
    Boards(1);
    Browse("Q");
    ASSERT_EQ(Snapshots.size(), 1u);
    const auto& cells = Snapshots[0].cells;
    std::string maker = std::string("   ") + MakerLine;
    // The maker text is padded with blanks to 33 columns, which together with the 47 columns of
    // commands fills the row of 80.
    maker.resize(33, ' ');
    EXPECT_EQ(CellText(cells, 1, 1, 47), std::string("  Search  Next  Top  Bottom  Ansi  Rip  Quit   "));
    EXPECT_EQ(CellText(cells, 48, 1, 33), maker);
    EXPECT_EQ(Attr(cells, 1, 1), 0x70);
    EXPECT_EQ(Attr(cells, 48, 1), 0x17);
    EXPECT_EQ(Attr(cells, 80, 1), 0x17);
    // These columns hold the first letters of the seven commands, from the S of Search at 3 to the
    // Q of Quit at 41. They are the keys to press and stand out in red on the grey bar.
    for (int column : {3, 11, 17, 22, 30, 36, 41}) EXPECT_EQ(Attr(cells, column, 1), 0x74) << column;
    EXPECT_EQ(Attr(cells, 4, 1), 0x70);
}

// The pieces are looked for in this order in what the caller receives. In the button entries the
// letter after the last <> is what a click sends back, so a click on Search arrives as S and runs
// through the same key handling as a typed command.
const std::vector<std::string> RipBar = {
    "$COFF$",
    "\x0c",
    "!|1K|*|1B00000200LC030F000F080700000F07000000|w0010271610|W00|Y00000200",
    "!|1U0006HR280000<><>|1B0000020PI8030E000F080100000F07000000",
    "!|1U4909D20Y0000<>Marqueline V1.3 RIP<>|Y00000100",
    "!|1B0000020110030E000F080100060F07000000|1U0T182Y1L2B00<>Search<>S",
    "!|1B000002010W030E000F080100060F07000000|1U36184N1L2C00<>Top<>T",
    "!|1U4U186U1L1U00<>Bottom<>B|1U72188X1L2620<>Next<>N",
    "!|1B0000020110030E000F080100060F07000000|1U9518AV1L1T00<>ANSI<>A",
    "!|1UB318CN1L2A00<>Rip<>R|1UCW18EN1L2000<>Help<>H|1UEU18GF1L2900<>Quit<>Q|c00",
    std::string("!|@4Z1W") + MakerLine + "|=00000001|LBS00BS00|w000B271600|#|#",
    "!|#",
};

TEST_F(BrowseTest, RipBarGoesToTheCallerAndTheTextBarStaysLocal)
{
    Boards(1);
    ListerState.ripDetected = true;
    Browse("Q");
    SentInOrder(RipBar);
    // The text bar is drawn on the local screen alone; a RIP caller who also received it would
    // have it on top of the buttons.
    EXPECT_EQ(CallerSent().find("  Search  Next"), std::string::npos);
    ASSERT_EQ(Snapshots.size(), 1u);
    EXPECT_EQ(CellText(Snapshots[0].cells, 1, 1, 14), "  Search  Next");
    EXPECT_EQ(Attr(Snapshots[0].cells, 3, 1), 0x74);
    EXPECT_EQ(CellText(Snapshots[0].cells, 23, 6, 7), "BOARD 1");

    // A free slot: the buttons, but no local bar.
    CallerSent().clear();
    Snapshots.clear();
    std::memset(&ListerState.table, 0, sizeof ListerState.table);
    Browse("Q");
    SentInOrder(RipBar);
    ASSERT_EQ(Snapshots.size(), 1u);
    // This differs from the plain ANSI form, where an empty table still shows the text bar on the
    // local screen.
    EXPECT_EQ(CellText(Snapshots[0].cells, 1, 1, 14), std::string(14, ' '));
    EXPECT_EQ(CellText(Snapshots[0].cells, 34, 10, 12), "NO LISTINGS!");
}

// The Continue button sends ^M, so a click gives the same Enter that the text prompt asks for.
const std::vector<std::string> Continue = {
    "!|1K|w0000271600|Y00000100|1B00000201E4030A000F080700000F07000000|c0F|W00",
    "!|1U6Y8MAM931V20<>Continue<>^M|@0000$COFF$|#|#|#",
};

TEST_F(BrowseTest, AnsiScreenForAnsiCaller)
{
    Put(1, {.name = "ADS", .ansi = "ADS.ANS"});
    WriteFile(dir / "SCREENS" / "ADS.ANS", "\x1b[1;33mHELLO ANSI\r\n");
    // A opens the screen, x answers the prompt and Q leaves. The prompt names Enter, but another
    // key passes it too.
    EXPECT_FALSE(Browse("AxQ"));
    EXPECT_EQ(Records(), (std::vector<int>{1, 1}));
    size_t shown = CallerSent().find("HELLO ANSI");
    ASSERT_NE(shown, std::string::npos);
    // Searching from the screen's text onwards proves that the prompt follows the file and does
    // not come before it.
    EXPECT_NE(CallerSent().find("\x1b[23;27HPRESS <ENTER> TO CONTINUE!", shown), std::string::npos);
    // One snapshot for each key read: the card, the screen file with its prompt, and the card
    // again.
    ASSERT_EQ(Snapshots.size(), 3u);
    EXPECT_EQ(CellText(Snapshots[1].cells, 1, 1, 10), "HELLO ANSI");
    EXPECT_EQ(CellText(Snapshots[1].cells, 27, 23, 26), "PRESS <ENTER> TO CONTINUE!");
    EXPECT_EQ(CallerSent().find("Continue<>"), std::string::npos);
}

TEST_F(BrowseTest, AnsiScreenForRipCallerEndsWithContinueButton)
{
    Put(1, {.name = "ADS", .ansi = "ADS.ANS"});
    WriteFile(dir / "SCREENS" / "ADS.ANS", "HELLO ANSI\r\n");
    ListerState.ripDetected = true;
    Browse("AxQ");
    size_t shown = CallerSent().find("HELLO ANSI");
    ASSERT_NE(shown, std::string::npos);
    // The search starts behind the file's text, because a button sent before it would not be
    // waiting at the end of the screen.
    SentInOrder(Continue, shown);
    EXPECT_EQ(CallerSent().find("PRESS <ENTER>"), std::string::npos);
    EXPECT_EQ(Records(), (std::vector<int>{1, 1}));
}

TEST_F(BrowseTest, RipScreen)
{
    struct Case {
        const char* what;
        bool file;
    } cases[] = {{"file there", true}, {"file missing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerSent().clear();
        Snapshots.clear();
        // Without this the missing-file case would find the file written by the case before.
        fs::remove(dir / "SCREENS" / "ADS.RIP");
        if (c.file) WriteFile(dir / "SCREENS" / "ADS.RIP", "!|1K|RIPSCRIPT\r\n");
        Put(1, {.name = "ADS", .rip = "ADS.RIP"});
        ListerState.ripDetected = true;
        Browse("RxQ");
        EXPECT_EQ(Records(), (std::vector<int>{1, 1}));
        EXPECT_EQ(CallerSent().find("RIPSCRIPT") != std::string::npos, c.file);
        // The button and the closing reset are sent even when the file is missing, so the caller
        // always has something to answer and gets the card back on a cleared screen.
        SentInOrder({Continue[0], Continue[1], "!|1K|*|#|#|#"});
        ASSERT_EQ(Snapshots.size(), 3u);
        EXPECT_EQ(CellText(Snapshots[1].cells, 28, 10, 25), "Displaying Rip to Remote!");
        EXPECT_EQ(Attr(Snapshots[1].cells, 28, 10), 0x2F);
        // The local side cannot show RIP, so it is filled with a coloured notice while the data
        // goes to the caller. The notice itself must not reach the caller.
        EXPECT_EQ(Attr(Snapshots[1].cells, 1, 1), 0x2F);
        EXPECT_EQ(CallerSent().find("Displaying Rip"), std::string::npos);
    }
}

TEST_F(BrowseTest, ScreenNamesOutsideScreensAreNeverOpened)
{
    // Both files exist one level above SCREENS, so nothing but the check on the name keeps them
    // from being sent.
    WriteFile(dir / "SECRET.ANS", "SECRET ANSI\r\n");
    WriteFile(dir / "SECRET.RIP", "SECRET RIP\r\n");
    const char* names[] = {"../SECRET.ANS", "..\\SECRET.ANS", "SCREENS/../.."};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CallerSent().clear();
        // The last three characters are swapped: "../SECRET.ANS" becomes "../SECRET.RIP". The
        // third name becomes "SCREENS/..RIP", which still contains a path.
        std::string ripName = std::string(name).substr(0, std::strlen(name) - 3) + "RIP";
        Put(1, {.name = "ESCAPE", .ansi = name, .rip = ripName});
        ListerState.ripDetected = false;
        Browse("AxQ");
        ListerState.ripDetected = true;
        Browse("RxQ");
        EXPECT_EQ(CallerSent().find("SECRET"), std::string::npos);
        // Called directly as well, so that the refusal does not depend on the browser having
        // checked the name before.
        ShowAnsiScreenFile();
        EXPECT_EQ(CallerSent().find("SECRET"), std::string::npos);
    }
}

TEST_F(BrowseTest, HelpIsPagedTwentyThreeLines)
{
    std::string help;
    for (int i = 1; i <= 50; i++) help += "Help line " + std::to_string(i) + "\r\n";
    WriteFile(dir / "HELP.DAT", help);
    Boards(2);
    // Fifty lines make pages of 23, 23 and 4. The two Enters answer the page prompts, x answers
    // the closing prompt, and Q leaves the browser.
    EXPECT_FALSE(Browse("H\r\rxQ"));
    const std::string prompt = "<S>top, <N>onstop, <ENTER> to continue";
    size_t first = CallerSent().find(prompt);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(CallerSent().find("Help line 23\x1b"), first);
    EXPECT_GT(CallerSent().find("Help line 24\x1b"), first);
    size_t second = CallerSent().find(prompt, first + 1);
    ASSERT_NE(second, std::string::npos);
    // A third page prompt would be wrong, because the last four lines do not fill a page.
    EXPECT_EQ(CallerSent().find(prompt, second + 1), std::string::npos);
    size_t last = CallerSent().find("Help line 50\x1b");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(CallerSent().find("PRESS <ENTER> TO CONTINUE!", last), std::string::npos);
    EXPECT_EQ(Records(), (std::vector<int>{1, 1}));
}

TEST_F(BrowseTest, HelpMissingShowsOnlyThePrompt)
{
    Boards(1);
    Browse("HxQ");
    // The prompt follows the clearing of the screen directly, so it stands at row 1, column 1 and
    // not at its usual place on row 23.
    EXPECT_NE(CallerSent().find("\x1b[2J\x1b[HPRESS <ENTER> TO CONTINUE!"), std::string::npos);
    ASSERT_EQ(Snapshots.size(), 3u);
    EXPECT_EQ(CellText(Snapshots[1].cells, 1, 1, 26), "PRESS <ENTER> TO CONTINUE!");
}

TEST_F(BrowseTest, KeyFloodStaysInsideTheTable)
{
    Boards(4);
    // The fixed seed gives the same key sequence in each run, so a failure can be repeated.
    std::mt19937 random(1994);
    std::string keys;
    // Q would end the browse early and S would open the search menu, so both are left out in
    // either case, and the flood stays with the stepping, screen and help keys.
    while (keys.size() < 10000) {
        char k = static_cast<char>(random() & 0xFF);
        // A local NUL would start a sysop function key.
        if (k == 0 || k == 'Q' || k == 'q' || k == 'S' || k == 's') continue;
        keys += k;
    }
    // With snapshots on, ten thousand keys would each store a copy of the screen.
    TakeSnapshots = false;
    ComClose(); // the flood sends nothing
    // The x answers the help prompt should the flood end on H.
    EXPECT_FALSE(Browse(keys + "xQ"));
    EXPECT_TRUE(Keystrokes.empty());
    EXPECT_GE(ListerState.currentListing, 1);
    EXPECT_LE(ListerState.currentListing, 4);
}

TEST_F(BrowseTest, DamagedCountNeverLeavesTheTable)
{
    Boards(110);
    // The count now claims ten listings more than the 110 slots that exist.
    ListerState.listingCount = 120;
    // B must stop at slot 110 and not go to 120. The first Enter then wraps to 1 and the second
    // steps to 2, which with the opening record makes four.
    Browse("B\r\rQ");
    std::vector<int> shown = Records();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1], 110);
    EXPECT_EQ(shown[2], 1);
    EXPECT_EQ(shown[3], 2);
    EXPECT_GE(ListerState.currentListing, 1);
    EXPECT_LE(ListerState.currentListing, 110);
}

} // namespace
