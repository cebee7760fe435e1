// The listing table and its files: seeding, loading and counting, the
// access file, the error log and whole-file saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door/session.h"
#include "lister/listfile.h"
#include "platform/dosfiles.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "tests/unit/lister/keys_support.h"
#include "tests/unit/platform/test_support.h"

namespace {

// The fourth number is the weekday, which the error log prints as a name: 1 is Monday, and 3 is
// Wednesday in a later test.
const DosDate Monday7March1994{1994, 3, 7, 1};

// The tests work in a scratch directory made the current one, so that plain file names lead there.
// Session and listing table are global and outlive a test, so SetUp resets them; the date is fixed
// because the error log prints it.
class ListFileTest : public ::testing::Test {
protected:
    std::string dir;
    std::string oldCwd;

    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test writes its files
        // into the directory the run was started from.
        ASSERT_TRUE(EnterScratchDir("listfile-test-", dir, oldCwd));
        DoorSession = DoorSessionRecord{};
        DoorSession.UserName = "TEST CALLER";
        DoorSession.SecurityLevel = 10;
        DoorSession.ComPort = 1;  // not local: the levels decide
        DoorSession.BaudRate = 0; // no line: the terminal queries answer at once
        std::memset(&ListerState.table, 0, sizeof ListerState.table);
        ClockOverride(nullptr, &Monday7March1994);
    }
    void TearDown() override
    {
        ClockOverride(nullptr, nullptr);
        ASSERT_TRUE(LeaveScratchDir(dir, oldCwd));
    }

    // lstat: a link left where no file should be counts.
    static bool Exists(const std::string& name)
    {
        struct stat st;
        return lstat(name.c_str(), &st) == 0;
    }
};

Listing Board(const std::string& name, const std::string& sysop)
{
    Listing l;
    // Fields that are not set below start out as zero and not as whatever the stack held, so
    // images built from this can be compared byte by byte.
    std::memset(&l, 0, sizeof l);
    l.bbsName.set(name);
    l.sysopName.set(sysop);
    l.city.set("Town");
    l.state.set("ST");
    return l;
}

// A table image whose slot i (1-based) holds board i when used[i-1] is set.
std::string TableImage(const std::vector<std::string>& sysops, size_t slots = MaxListings)
{
    // Slots without a name stay zero and read as free. At 420 bytes a listing, 100 slots make
    // 42000 bytes and the full 110 make 46200.
    std::string bytes(slots * sizeof(Listing), '\0');
    for (size_t i = 0; i < sysops.size() && i < slots; i++) {
        if (sysops[i].empty()) continue;
        Listing l = Board("Board " + std::to_string(i + 1), sysops[i]);
        std::memcpy(&bytes[i * sizeof(Listing)], &l, sizeof l);
    }
    return bytes;
}

// The number counts from 1 and is not checked against the size. The reference points into the
// image's own bytes, so the string must stay alive and unchanged while it is used.
const Listing& SlotIn(const std::string& image, int number)
{
    return *reinterpret_cast<const Listing*>(image.data() + (number - 1) * sizeof(Listing));
}

// The bytes from the text's length up to the field's width must be zero, so that nothing left over
// in memory gets into the file.
template <size_t N> bool TailIsZero(const ShortStr<N>& field)
{
    for (size_t i = field.size(); i < N; i++)
        if (field.data[i] != 0) return false;
    return true;
}

// --- Seeding -----------------------------------------------------------

TEST_F(ListFileTest, FirstRunSeedsTwoListings)
{
    // The load at the end needs an access file; without one it would end the process.
    WriteFileBytes("MARQLIN.SEC", "10\r\n");
    CreateListingFile();
    std::string image = ReadFileBytes("MARQLIN.DAT");
    ASSERT_EQ(image.size(), 46200u);
    const Listing& one = SlotIn(image, 1);
    const Listing& two = SlotIn(image, 2);
    EXPECT_EQ(one.bbsName.str(), "Marqueline V1.3 RIP");
    EXPECT_EQ(one.ansiScreen.str(), "MARQLIN.ANS");
    EXPECT_EQ(one.ripScreen.str(), "MARQLIN.RIP");
    EXPECT_EQ(two.ansiScreen.str(), "KWT.ANS");
    EXPECT_EQ(two.ripScreen.str(), "KWT.RIP");
    for (const Listing* l : {&one, &two}) {
        EXPECT_FALSE(l->sysopName.empty());
        EXPECT_EQ(l->state.size(), 2u);
        EXPECT_EQ(l->areaCode.size(), 3u);
        std::string phone = l->phoneNumber.str();
        ASSERT_EQ(phone.size(), 8u);
        EXPECT_EQ(phone[3], '-');
        std::string d = l->description.str();
        size_t breaks = 0;
        // The search resumes two bytes on, behind the pair just found; three breaks part four
        // lines.
        for (size_t at = d.find("\r\n"); at != std::string::npos; at = d.find("\r\n", at + 2)) breaks++;
        EXPECT_EQ(breaks, 3u) << "four lines";
        EXPECT_TRUE(TailIsZero(l->bbsName) && TailIsZero(l->sysopName) && TailIsZero(l->city) && TailIsZero(l->state) &&
                    TailIsZero(l->areaCode) && TailIsZero(l->phoneNumber) && TailIsZero(l->description) &&
                    TailIsZero(l->ansiScreen) && TailIsZero(l->ripScreen));
    }
    EXPECT_EQ(image.find_first_not_of('\0', 2 * sizeof(Listing)), std::string::npos) << "slots 3-110 are zero";
    EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"MARQLIN.DAT", "MARQLIN.LCK", "MARQLIN.SEC"}));

    LoadListings();
    EXPECT_EQ(ListerState.listingCount, 2);
    EXPECT_EQ(ListerState.currentListing, 1);
    EXPECT_FALSE(ListerState.ownListingPresent);
}

TEST_F(ListFileTest, ExistingFileIsNotSeeded)
{
    // A file of 100 slots is shorter than the door's own, so filling it up to 110 would show as
    // well.
    std::string image = TableImage({"A"}, 100);
    WriteFileBytes("MARQLIN.DAT", image);
    CreateListingFile();
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), image);
}

TEST_F(ListFileTest, SeedingComesBeforeTheMissingAccessFileEndsTheDoor)
{
    // EXPECT_EXIT runs the block in a child process. What it does to memory is lost, but its files
    // stay in the scratch directory, where the parent checks them.
    EXPECT_EXIT(
        {
            CreateListingFile();
            LoadListings();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT").size(), 46200u);
    EXPECT_FALSE(Exists("ERROR.LOG"));
}

TEST_F(ListFileTest, ReadOnlyFilesAreNeverReplaced)
{
    // DOS refuses to create a file over a read-only one: the door stops
    // with "access denied" and the file keeps its contents.
    std::string image = TableImage({"A"});
    WriteFileBytes("MARQLIN.DAT", image);
    chmod("MARQLIN.DAT", 0444);
    EXPECT_EXIT(CreateListingFile(), ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), image);

    WriteFileBytes("ERROR.LOG", "old line\r\n");
    chmod("ERROR.LOG", 0444);
    EXPECT_EXIT(LogError(WriteListingFile), ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(ReadFileBytes("ERROR.LOG"), "old line\r\n");
}

// --- Loading and counting ------------------------------------------------

TEST_F(ListFileTest, CountAndOwnListing)
{
    struct Case {
        const char* name;
        std::string image; // "-" for no file
        // Counting stops at the first free slot and gives at least 1, even for an empty table.
        // With slots 1, 2 and 4 used the count is 2, and the caller's name in slot 4 is not found,
        // though the slot itself stays filled.
        int count;
        bool own;
        int lastUsedSlot; // the highest slot holding a listing after the load
    };
    std::vector<std::string> hundred(100, "Someone");
    std::vector<std::string> full(110, "Someone");
    // 860 bytes: two whole listings and the first 20 bytes of a third, which must not count as a
    // listing.
    std::string twoAndABit = TableImage({"A", "B", "C"}).substr(0, 2 * 420 + 20);
    const Case cases[] = {
        {"no file", "-", 1, false, 0},
        {"empty file", "", 1, false, 0},
        {"seed-sized table", TableImage({"A", "B"}), 2, false, 2},
        {"converter's 42000-byte file", TableImage(hundred, 100), 100, false, 100},
        {"full table", TableImage(full), 110, false, 110},
        {"longer file gives its first 46200 bytes", TableImage(full) + TableImage({"X"}), 110, false, 110},
        {"short file keeps what was there", twoAndABit, 2, false, 2},
        {"own listing in slot 2", TableImage({"A", "TEST CALLER"}), 2, true, 2},
        {"own name in another case", TableImage({"A", "Test Caller"}), 2, false, 2},
        {"own name with a trailing blank", TableImage({"TEST CALLER "}), 1, false, 1},
        {"slot 3 free, slot 4 used and own", TableImage({"A", "B", "", "TEST CALLER"}), 2, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink("MARQLIN.DAT");
        if (c.image != "-") WriteFileBytes("MARQLIN.DAT", c.image);
        WriteFileBytes("MARQLIN.SEC", "5");
        LoadListings();
        EXPECT_EQ(ListerState.listingCount, c.count);
        EXPECT_EQ(ListerState.ownListingPresent, c.own);
        // Looks over all the slots and not just the counted ones: after the cases with 110
        // listings, the next load must leave nothing of them behind.
        int last = 0;
        for (int i = 1; i <= MaxListings; i++)
            if (!ListerState.table[i].sysopName.empty()) last = i;
        EXPECT_EQ(last, c.lastUsedSlot);
    }
}

TEST_F(ListFileTest, DamagedLengthBytesStayInsideTheirFields)
{
    std::string image = TableImage({"TEST CALLER", "B"});
    Listing* first = reinterpret_cast<Listing*>(image.data());
    // Every length byte at its highest: the texts are clamped to the widths.
    for (size_t off : {0, 31, 62, 93, 124, 128, 137, 392, 406}) image[off] = '\xFF';
    // The text is the caller's name to the letter, so only the wrong length, 200 in a field of 30,
    // can prevent the match.
    first->sysopName.set("TEST CALLER");
    first->sysopName.len = 200;
    WriteFileBytes("MARQLIN.DAT", image);
    WriteFileBytes("MARQLIN.SEC", "1");
    LoadListings();
    EXPECT_EQ(ListerState.listingCount, 2);
    EXPECT_FALSE(ListerState.ownListingPresent) << "a damaged length never matches";
    EXPECT_EQ(ListerState.table[1].sysopName.str().size(), 30u);
    EXPECT_EQ(ListerState.table[1].areaCode.str().size(), 3u);
}

TEST_F(ListFileTest, BinaryListingFileLoadsWithoutHarm)
{
    std::string noise(46200 + 333, '\0');
    // A fixed seed gives the same bytes on each run, and unsigned arithmetic may wrap. The 333
    // bytes beyond the table make the file too long as well.
    unsigned seed = 12345;
    for (char& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<char>(seed >> 16);
    }
    WriteFileBytes("MARQLIN.DAT", noise);
    WriteFileBytes("MARQLIN.SEC", "1");
    LoadListings();
    // The count depends on where the noise looks like a free slot, so only its range is checked: 1
    // to 110 keeps it usable as a slot number.
    EXPECT_GE(ListerState.listingCount, 1);
    EXPECT_LE(ListerState.listingCount, MaxListings);
}

TEST_F(ListFileTest, ConvertedFileLoadsAndTheFirstSaveWritesTheFullTable)
{
    std::vector<std::string> hundred(100, "Someone");
    std::string image = TableImage(hundred, 100);
    ASSERT_EQ(image.size(), 42000u);
    WriteFileBytes("MARQLIN.DAT", image);
    WriteFileBytes("MARQLIN.SEC", "1");
    LoadListings();
    EXPECT_EQ(ListerState.listingCount, 100);
    EXPECT_EQ(ListerState.table[100].bbsName.str(), "Board 100");
    for (int i = 101; i <= 110; i++) EXPECT_TRUE(ListerState.table[i].sysopName.empty()) << "slot " << i;
    SaveListingFile();
    std::string saved = ReadFileBytes("MARQLIN.DAT");
    // The save writes 110 slots whatever the size of the file loaded, so ten empty ones, 4200 zero
    // bytes, follow the old 42000.
    ASSERT_EQ(saved.size(), 46200u);
    EXPECT_EQ(saved.substr(0, 42000), image);
    EXPECT_EQ(saved.find_first_not_of('\0', 42000), std::string::npos);
}

// --- MARQLIN.SEC -----------------------------------------------------------

TEST_F(ListFileTest, AccessFileLevels)
{
    struct Case {
        const char* contents;
        int16_t callerLevel;
        int16_t comPort;
        // The first word of the file, which may stand behind blank lines, is the required level;
        // what follows it after a blank is ignored, and no word at all means 0. A level equal to
        // it or higher gets in, so 50 admits 50 and not 49, while with com port 0 the level does
        // not matter. Both ends of the 16-bit range are valid.
        int16_t required;
        bool access;
    };
    const Case cases[] = {
        {"50", 49, 1, 50, false},
        {"50", 50, 1, 50, true},
        {"50\r\n", 51, 1, 50, true},
        {"50", 0, 0, 50, true}, // local mode: any level
        {"-5", 0, 1, -5, true},
        {"-5", -6, 1, -5, false},
        {"", 0, 1, 0, true}, // no word at all reads as 0
        {"\r\n  \r\n", 0, 1, 0, true},
        {"  \t\r\n 20 blanks and words after it", 19, 1, 20, false},
        {"\r\n\r\n30\r\n40\r\n", 30, 1, 30, true},
        {"+7", 7, 1, 7, true},
        {"32767", 32767, 1, 32767, true},
        {"-32768", -32768, 1, -32768, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("MARQLIN.SEC \"") + c.contents + "\" level " + std::to_string(c.callerLevel));
        WriteFileBytes("MARQLIN.SEC", c.contents);
        DoorSession.SecurityLevel = c.callerLevel;
        DoorSession.ComPort = c.comPort;
        LoadListings();
        EXPECT_EQ(ListerState.requiredLevel, c.required);
        EXPECT_EQ(ListerState.accessGranted, c.access);
        EXPECT_EQ(ListerState.localMode, c.comPort == 0);
        EXPECT_FALSE(Exists("ERROR.LOG"));
    }
}

TEST_F(ListFileTest, LeadingBlanksBeforeALevelFarIntoTheFile)
{
    // More than 300000 bytes of blanks and line ends stand before the level, so a reader that
    // looked only at a first block of the file would take it as 0.
    WriteFileBytes("MARQLIN.SEC", std::string(300000, ' ') + "\r\n" + std::string(5000, '\n') + "12");
    LoadListings();
    EXPECT_EQ(ListerState.requiredLevel, 12);
}

TEST_F(ListFileTest, UnreadableLevelIsLoggedAndEndsTheDoor)
{
    const std::string expected = "Monday 3/7/1994 ERROR ocurred upon reading MARQLIN.SEC    TEST CALLER\r\n";
    // The first word must be a number to its last character and fit 16 bits: 50abc fails on its
    // tail, and 70000 on its size, above 32767. The string with zero bytes is given its length of
    // 10, or it would end at the first zero.
    const std::string bad[] = {"abc",    "50abc",
                               "5-0",    "70000",
                               "-40000", std::string("\x89PNG\r\n\x1a\n\0\0", 10),
                               "$$",     std::string(100000, '9')};
    for (const std::string& contents : bad) {
        SCOPED_TRACE(contents.substr(0, 20));
        // The log is appended to, so the line of the case before has to go.
        unlink("ERROR.LOG");
        WriteFileBytes("MARQLIN.SEC", contents);
        EXPECT_EXIT(LoadListings(), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(ReadFileBytes("ERROR.LOG"), expected);
    }
}

TEST_F(ListFileTest, MissingOrReadOnlyAccessFileEndsTheDoorSilently)
{
    // SetUp makes no access file. Unlike an unreadable level, a missing file is not logged, and a
    // read-only one ends the door in the same way.
    EXPECT_EXIT(LoadListings(), ::testing::ExitedWithCode(0), "");
    WriteFileBytes("MARQLIN.SEC", "10");
    chmod("MARQLIN.SEC", 0444);
    EXPECT_EXIT(LoadListings(), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(Exists("ERROR.LOG"));
}

// --- DosFileExists and screen names -----------------------------------------------

TEST_F(ListFileTest, FileExistsNeedsAWritableFile)
{
    WriteFileBytes("PLAIN.TXT", "x");
    WriteFileBytes("LOCKED.TXT", "x");
    chmod("LOCKED.TXT", 0444);
    mkdir("ADIR", 0755);
    EXPECT_TRUE(DosFileExists("PLAIN.TXT"));
    EXPECT_FALSE(DosFileExists("LOCKED.TXT"));
    EXPECT_FALSE(DosFileExists("ADIR"));
    EXPECT_FALSE(DosFileExists("MISSING.TXT"));
    EXPECT_FALSE(DosFileExists(""));
}

TEST_F(ListFileTest, ScreenNamesArePlainFileNames)
{
    const struct {
        // A std::string and not a char pointer, so that the name with a zero byte keeps its three
        // characters. Refused are the empty name, the two directory names, both kinds of slash,
        // the drive colon and the zero byte; three dots are an ordinary name.
        std::string name;
        bool plain;
    } cases[] = {
        {"KWT.ANS", true},
        {"my board.rip", true},
        {"", false},
        {".", false},
        {"..", false},
        {"..\\MARQLIN.DAT", false},
        {"../x", false},
        {"SUB\\X.ANS", false},
        {"/etc/passwd", false},
        {"C:X.ANS", false},
        {std::string("A\0B", 3), false},
        {"...", true},
    };
    for (const auto& c : cases) EXPECT_EQ(PlainScreenName(c.name), c.plain) << "\"" << c.name << "\"";
    ListerState.homeDir = "/bbs/door";
    EXPECT_EQ(ScreenFilePath("KWT.ANS"), "/bbs/door\\SCREENS\\KWT.ANS");
}

// --- ERROR.LOG -----------------------------------------------------------------

TEST_F(ListFileTest, ErrorLogLinesAreDatedAndAppended)
{
    // In the order of the kinds, which count from 1, so kind 4 has its text at index 3. The text
    // brings its own blanks at both ends, and date and name are joined on without any.
    const char* texts[] = {
        " ERROR ocurred upon reading MARQLIN.DAT    ", " ERROR ocurred upon reading MARQLIN.SEC    ",
        " ERROR ocurred upon writting MARQLIN.DAT ",   " ERROR ocurred while trying to find screen file. ",
        " ERROR ocurred while deleting screen file. ", " ERROR ocurred while waiting to lock MARQLIN.DAT ",
        " ERROR ocurred upon opening MARQLIN.LCK ",    " ERROR ocurred upon writting a side file of MARQLIN.DAT ",
    };
    LogError(0);
    LogError(9);
    EXPECT_FALSE(Exists("ERROR.LOG")) << "kinds outside 1 to 8 write nothing";
    std::string expected;
    for (int kind = 1; kind <= 8; kind++) {
        LogError(kind);
        expected += std::string("Monday 3/7/1994") + texts[kind - 1] + "TEST CALLER\r\n";
    }
    EXPECT_EQ(ReadFileBytes("ERROR.LOG"), expected);

    const DosDate newYear{2031, 12, 31, 3};
    ClockOverride(nullptr, &newYear);
    DoorSession.UserName = "";
    LogError(FindScreenFile);
    std::string log = ReadFileBytes("ERROR.LOG");
    // Cut behind the eight earlier lines, this shows that the new one was appended. With no user
    // name the line ends with the blank of the text.
    EXPECT_EQ(log.substr(expected.size()), "Wednesday 12/31/2031 ERROR ocurred while trying to find screen file. \r\n");
}

// --- Saving ------------------------------------------------------------------------

class ListFileSaveTest : public ListFileTest {
protected:
    // What the file holds before the save, three listings in a full table; a save that fails must
    // leave exactly this.
    std::string old;
    void SetUp() override
    {
        ListFileTest::SetUp();
        old = TableImage({"A", "B", "C"});
        WriteFileBytes("MARQLIN.DAT", old);
        chmod("MARQLIN.DAT", 0640);
        WriteFileBytes("MARQLIN.SEC", "1");
        LoadListings();
        // Changed in memory only, after the load: a file with slot 4 filled has been saved, one
        // equal to old has not.
        ListerState.table[4] = Board("New Board", "TEST CALLER");
    }
};

// With MARQLIN.LCK a link (never followed) no save writes: the caller's
// save tells them and takes the table from the file again, a tool's change
// fails; each is logged.
TEST_F(ListFileSaveTest, NothingIsWrittenWithoutTheLock)
{
    unlink("MARQLIN.LCK"); // made by the load
    // The link's target does not exist, so following it to create the lock would make PLANTED,
    // which is checked below.
    ASSERT_EQ(symlink((dir + "/PLANTED").c_str(), "MARQLIN.LCK"), 0);
    // The notice drops type-ahead: Enter is typed while it waits.
    StartTyping(false);
    Type("\r");
    EXPECT_EQ(SaveOwnListing(4, ListingChange::Add), 0);
    EXPECT_TRUE(LastSaveRefused());
    EXPECT_TRUE(ListerState.table[4].sysopName.empty()) << "the table is the file's again";
    // The change asks for a write without touching the table, so the failure comes from the lock
    // alone.
    EXPECT_EQ(ApplyListingChange([](ListingTable&) { return TableChange::Write; }), TableChangeResult::LockFileBad);
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), old);
    EXPECT_FALSE(Exists("PLANTED"));
    const std::string line = "Monday 3/7/1994 ERROR ocurred upon opening MARQLIN.LCK TEST CALLER\r\n";
    EXPECT_EQ(ReadFileBytes("ERROR.LOG"), line + line);
}

TEST_F(ListFileSaveTest, SaveReplacesTheWholeFileAndKeepsItsMode)
{
    SaveListingFile();
    std::string saved = ReadFileBytes("MARQLIN.DAT");
    ASSERT_EQ(saved.size(), 46200u);
    EXPECT_EQ(SlotIn(saved, 4).bbsName.str(), "New Board");
    EXPECT_EQ(saved.substr(0, 3 * 420), old.substr(0, 3 * 420));
    struct stat st;
    ASSERT_EQ(stat("MARQLIN.DAT", &st), 0);
    // The mask drops the file type bits. SetUp gave the file 0640, and the new file put in its
    // place must carry that mode on.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"MARQLIN.DAT", "MARQLIN.LCK", "MARQLIN.SEC"}));
    LoadListings();
    EXPECT_EQ(ListerState.listingCount, 4);
    EXPECT_TRUE(ListerState.ownListingPresent);
}

TEST_F(ListFileSaveTest, SaveRemovesTemporaryFilesOfSavesCutShort)
{
    // Temporary names have a dot and six characters after the file name. An ending of three, as in
    // BAK, or of seven is not one of them and stays.
    WriteFileBytes("MARQLIN.DAT.aB3xY9", "killed while it wrote");
    WriteFileBytes("MARQLIN.DAT.Q1w2E3", "and again");
    WriteFileBytes("MARQLIN.DAT.BAK", "the sysop's");
    WriteFileBytes("MARQLIN.DAT.toolong", "the sysop's");
    SaveListingFile();
    EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"MARQLIN.DAT", "MARQLIN.DAT.BAK", "MARQLIN.DAT.toolong",
                                                         "MARQLIN.LCK", "MARQLIN.SEC"}));
}

void LimitFileSize(rlim_t bytes)
{
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error the save
    // can handle. The hard limit goes down as well, and an ordinary process cannot raise it again,
    // so this is to be called in a child only.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = bytes;
    limit.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(ListFileSaveTest, LinkedFileIsReplacedWhereItLives)
{
    mkdir("SHARED", 0755);
    rename("MARQLIN.DAT", "SHARED/MARQLIN.DAT");
    ASSERT_EQ(symlink("SHARED/MARQLIN.DAT", "MARQLIN.DAT"), 0);
    SaveListingFile();
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. A rename onto the link's own
    // name would have put a plain file in its place.
    ASSERT_EQ(lstat("MARQLIN.DAT", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(SlotIn(ReadFileBytes("SHARED/MARQLIN.DAT"), 4).bbsName.str(), "New Board");
}

TEST_F(ListFileSaveTest, FullDiskKeepsTheOldFileAndLogs)
{
    // A file size limit makes the write come up short, as a full disk does.
    EXPECT_EXIT(
        {
            LimitFileSize(4096);
            SaveListingFile();
            SaveListingFileFromAdd();
            std::exit(0); // the door goes on after each
        },
        ::testing::ExitedWithCode(0), "");
    // The limit of 4096 bytes stops the write far short of 46200, and the old table must still be
    // there whole.
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), old);
    const std::string line = "Monday 3/7/1994 ERROR ocurred upon writting MARQLIN.DAT TEST CALLER\r\n";
    EXPECT_EQ(ReadFileBytes("ERROR.LOG"), line + line);
    EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"ERROR.LOG", "MARQLIN.DAT", "MARQLIN.LCK", "MARQLIN.SEC"}));
}

TEST_F(ListFileSaveTest, EditorSaveStopsOnAFullDiskWithoutLogging)
{
    // This save ends the door with 101 where the two in the test above return. If it returned, the
    // block would finish without an exit and the test would fail.
    EXPECT_EXIT(
        {
            LimitFileSize(4096);
            SaveListingFileFromEditor();
        },
        ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), old);
    EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"MARQLIN.DAT", "MARQLIN.LCK", "MARQLIN.SEC"}));
}

TEST_F(ListFileSaveTest, FailingRenameKeepsWhatWasThere)
{
    // A directory in the listing file's place cannot be replaced by a file.
    unlink("MARQLIN.DAT");
    mkdir("MARQLIN.DAT", 0755);
    WriteFileBytes("MARQLIN.DAT/KEEP", "k");
    SaveListingFile();
    // KEEP shows that the directory was not cleared away to make room.
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT/KEEP"), "k");
    EXPECT_EQ(ReadFileBytes("ERROR.LOG"), "Monday 3/7/1994 ERROR ocurred upon writting MARQLIN.DAT TEST CALLER\r\n");
    EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"ERROR.LOG", "MARQLIN.DAT", "MARQLIN.LCK", "MARQLIN.SEC"}));
}

// Runs in a child that has given up any privilege, so directory modes bind.
void AsOrdinaryUser()
{
    // Root is not bound by directory modes. The group goes first, since after setuid the process
    // may no longer change it. 122 is none of the codes the tests expect, so a failed switch shows
    // as a failed test.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::exit(122);
}

// The save in a directory made read-only, in an ordinary user's child: the
// door stops with the exit code. The directory is writable again after.
void ExpectStopInReadOnlyDir(const std::string& dir, void (*save)(), int code)
{
    // The file itself is writable for any user, so that the directory's mode is what stops the
    // save.
    chmod("MARQLIN.DAT", 0666);
    // Without write permission on the directory no file can be created or renamed in it.
    chmod(dir.c_str(), 0555);
    EXPECT_EXIT(
        {
            AsOrdinaryUser();
            save();
        },
        ::testing::ExitedWithCode(code), "");
    // EXPECT_EXIT goes on after a failure, so this line is reached and TearDown can empty the
    // directory.
    chmod(dir.c_str(), 0755);
}

TEST_F(ListFileSaveTest, UnwritableDirectoryStopsTheDoorAndKeepsTheOldFile)
{
    ExpectStopInReadOnlyDir(dir, SaveListingFile, 5);
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), old);
    EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"MARQLIN.DAT", "MARQLIN.LCK", "MARQLIN.SEC"}));
}

TEST_F(ListFileSaveTest, AddFormSaveInAnUnwritableDirectoryLogsThenStops)
{
    // The log is made beforehand and writable for the ordinary user, as the child cannot create it
    // in the read-only directory.
    WriteFileBytes("ERROR.LOG", "");
    chmod("ERROR.LOG", 0666);
    ExpectStopInReadOnlyDir(dir, SaveListingFileFromAdd, 103);
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), old);
    EXPECT_EQ(ReadFileBytes("ERROR.LOG"), "Monday 3/7/1994 ERROR ocurred upon writting MARQLIN.DAT TEST CALLER\r\n");
    EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"ERROR.LOG", "MARQLIN.DAT", "MARQLIN.LCK", "MARQLIN.SEC"}));
}

} // namespace
