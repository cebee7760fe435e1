// Several nodes in one directory: a caller's save merges their own listing
// into MARQLIN.DAT as it is on disk now, under the lock on MARQLIN.LCK.
#include "tests/unit/lister/forms_support.h"

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <vector>

#include "door/startup.h"
#include "lister/addlisting.h"
#include "lister/editlisting.h"
#include "lister/input.h"
#include "lister/rulebook.h"

using namespace forms;

namespace {

std::vector<std::string> Sysops(const ListingTable& t)
{
    std::vector<std::string> names;
    for (const Listing& l : t.slot) names.push_back(l.sysopName.str());
    while (!names.empty() && names.back().empty()) names.pop_back();
    return names;
}

Listing Own(const std::string& sysop, const std::string& bbs)
{
    Listing l;
    FillListing(l, bbs, sysop);
    return l;
}

bool SameBytes(const Listing& a, const Listing& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(MergeOwnListing, ChangesOnlyTheCallersListing)
{
    using C = ListingChange;
    struct Case {
        const char* name;
        std::vector<std::string> disk;
        std::string own;
        C change;
        int hint;
        bool changed;
        int slot;
        std::vector<std::string> after; // "*" is the caller's new bytes
    } cases[] = {
        // clang-format off
        {"add after listings another node added", {"A", "B", "X"}, "ME", C::Add, 3, true, 4, {"A", "B", "X", "*"}},
        {"add into an empty table", {}, "ME", C::Add, 2, true, 1, {"*"}},
        {"add goes into the first free slot, not behind a hole",
            {"A", "", "B"}, "ME", C::Add, 0, true, 2, {"A", "*", "B"}},
        {"edit finds the listing moved up by a deletion", {"A", "ME", "B"}, "ME", C::Edit, 3, true, 2, {"A", "*", "B"}},
        {"edit of a listing deleted on another node", {"A", "B"}, "ME", C::Edit, 2, false, 0, {"A", "B"}},
        {"edit keys on the stored name, case and all", {"A", "me", "B"}, "ME", C::Edit, 2, false, 0, {"A", "me", "B"}},
        {"edit never reaches behind the first free slot", {"A", "", "ME"}, "ME", C::Edit, 3, false, 0, {"A", "", "ME"}},
        {"of two listings of one name the one at the hint",
            {"ME", "A", "ME"}, "ME", C::Edit, 1, true, 1, {"*", "A", "ME"}},
        {"of two listings of one name else the last", {"ME", "A", "ME"}, "ME", C::Edit, 2, true, 3, {"ME", "A", "*"}},
        {"delete closes the gap, others keep their order",
            {"A", "ME", "B", "C"}, "ME", C::Delete, 2, true, 0, {"A", "B", "C"}},
        {"delete of the last used slot", {"A", "ME"}, "ME", C::Delete, 1, true, 0, {"A"}},
        {"delete of a listing deleted on another node", {"A", "B"}, "ME", C::Delete, 2, false, 0, {"A", "B"}},
        {"a free slot is nobody's listing", {"A"}, "", C::Add, 2, false, 0, {"A"}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListingTable disk = MakeTable(c.disk);
        const ListingTable before = disk;
        const Listing own = Own(c.own, "NEW BYTES");
        ListingMerge m = MergeOwnListing(disk, own, c.change, c.hint);
        EXPECT_EQ(m.changed, c.changed);
        EXPECT_EQ(m.slot, c.slot);

        std::vector<std::string> expected;
        for (const std::string& s : c.after) expected.push_back(s == "*" ? c.own : s);
        EXPECT_EQ(Sysops(disk), expected);
        // Every other listing keeps its bytes; the caller's has the new ones.
        for (size_t i = 0; i < c.after.size(); i++) {
            const Listing& l = disk.slot[i];
            if (c.after[i] == "*") {
                EXPECT_TRUE(SameBytes(l, own)) << "slot " << i + 1;
                continue;
            }
            bool kept = false;
            for (const Listing& b : before.slot) kept = kept || SameBytes(l, b);
            EXPECT_TRUE(kept) << "slot " << i + 1 << " is not one of the listings on disk";
        }
        const Listing empty{};
        for (size_t i = c.after.size(); i < MaxListings; i++) {
            if (i >= c.disk.size() || c.change == ListingChange::Delete) {
                EXPECT_TRUE(SameBytes(disk.slot[i], empty)) << "slot " << i + 1;
            }
        }
    }
}

TEST(MergeOwnListing, FullTableTakesNoAddition)
{
    std::vector<std::string> all;
    for (int i = 1; i <= MaxListings; i++) all.push_back("S" + std::to_string(i));
    ListingTable disk = MakeTable(all);
    const ListingTable before = disk;
    ListingMerge m = MergeOwnListing(disk, Own("ME", "MINE"), ListingChange::Add, 110);
    EXPECT_FALSE(m.changed);
    EXPECT_EQ(m.slot, 0);
    EXPECT_EQ(std::memcmp(&disk, &before, sizeof disk), 0);

    // One free slot left: the addition takes it.
    std::memset(&disk.slot[MaxListings - 1], 0, sizeof(Listing));
    m = MergeOwnListing(disk, Own("ME", "MINE"), ListingChange::Add, 3);
    EXPECT_TRUE(m.changed);
    EXPECT_EQ(m.slot, MaxListings);
}

// The door of one node in a temporary home; "another node" writes the file
// directly, as another copy of the door would.
class NodeTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        LineWithoutCapture();
        ClockOverride(nullptr, &Monday);
    }
    void TearDown() override
    {
        ClockOverride(nullptr, nullptr);
        FormsTest::TearDown();
    }

    // What this node loaded at start.
    void Loaded(const std::vector<std::string>& sysops)
    {
        WriteDisk(MakeTable(sysops));
        LoadListings();
    }
    static void WriteDisk(const ListingTable& t)
    {
        WriteFileBytes("MARQLIN.DAT", std::string(reinterpret_cast<const char*>(&t), sizeof t));
    }

    const DosDate Monday{1994, 3, 7, 1};
};

TEST_F(NodeTest, SavesMergeIntoWhatAnotherNodeWrote)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "B", "ME"});
    // Meanwhile another node deleted B and added C.
    ListingTable other = MakeTable({"A", "ME", "C"});
    WriteDisk(other);

    ListerState.table[3].city.set("NEW CITY");
    EXPECT_EQ(SaveOwnListing(3, ListingChange::Edit), 2);
    ListingTable& disk = TableOnDisk();
    EXPECT_EQ(Sysops(disk), (std::vector<std::string>{"A", "ME", "C"}));
    EXPECT_EQ(disk[2].city.str(), "NEW CITY");
    EXPECT_TRUE(SameBytes(disk[1], other[1]));
    EXPECT_TRUE(SameBytes(disk[3], other[3]));
    // The merged table is the one in memory now.
    EXPECT_EQ(std::memcmp(&ListerState.table, &disk, sizeof disk), 0);
    EXPECT_EQ(ListerState.listingCount, 3);
    EXPECT_TRUE(ListerState.ownListingPresent);
    EXPECT_FALSE(PathExists("ERROR.LOG"));
}

TEST_F(NodeTest, DeleteOnDiskAsItIsNow)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "ME", "B"});
    WriteDisk(MakeTable({"A", "ME", "B", "C"}));
    EXPECT_EQ(SaveOwnListing(2, ListingChange::Delete), 0);
    EXPECT_EQ(Sysops(TableOnDisk()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(ListerState.listingCount, 3);
    EXPECT_FALSE(ListerState.ownListingPresent);

    // Deleted meanwhile by the same caller on another node: nothing changes.
    Loaded({"A", "ME"});
    WriteDisk(MakeTable({"A", "D"}));
    const std::string before = ReadFileBytes("MARQLIN.DAT");
    EXPECT_EQ(SaveOwnListing(2, ListingChange::Delete), 0);
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), before);
    EXPECT_EQ(Sysops(ListerState.table), (std::vector<std::string>{"A", "D"}));

    // The last listing on disk goes with the file, though memory had more.
    Loaded({"A", "ME"});
    WriteDisk(MakeTable({"ME"}));
    SaveOwnListing(2, ListingChange::Delete);
    EXPECT_FALSE(PathExists("MARQLIN.DAT"));
    EXPECT_EQ(ListerState.listingCount, 1);
    EXPECT_TRUE(ListerState.table[1].sysopName.empty());
}

TEST_F(NodeTest, EditOfAListingDeletedMeanwhileWritesNothing)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "ME"});
    unlink("MARQLIN.DAT"); // deleted on another node: it was the last listing
    ListerState.table[2].city.set("LOST");
    EXPECT_EQ(SaveOwnListing(2, ListingChange::Edit), 0);
    EXPECT_FALSE(PathExists("MARQLIN.DAT"));
    EXPECT_EQ(ListerState.listingCount, 1);
}

TEST_F(NodeTest, UnreadableFileIsNeverWrittenOver)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "ME"});
    const std::string before = ReadFileBytes("MARQLIN.DAT");
    chmod("MARQLIN.DAT", 0200);
    chmod(home.c_str(), 0755);
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::exit(122);
            SaveOwnListing(2, ListingChange::Edit);
        },
        ::testing::ExitedWithCode(5), "");
    chmod("MARQLIN.DAT", 0644);
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), before);
}

TEST_F(NodeTest, AddIntoATableFilledMeanwhileShowsTheFullScreen)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "B"});
    std::vector<std::string> all;
    for (int i = 1; i <= MaxListings; i++) all.push_back("S" + std::to_string(i));
    WriteDisk(MakeTable(all));
    const std::string full = ReadFileBytes("MARQLIN.DAT");

    ListerState.listingCount = 3; // the gate's raise
    Type("mine\r"
         "\r"
         "\r"
         "\r"
         "\r"
         "\r"
         "\r");          // the form
    Type("my text\x1b"); // the description
    Type("\r");          // the full table's screen
    AddListing();
    EXPECT_TRUE(Keystrokes.empty());
    EXPECT_NE(ScreenText(1, 11, 80).find("Sorry but you are the 111th BBS to register"), std::string::npos);
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), full);
    EXPECT_EQ(ListerState.listingCount, MaxListings);
    EXPECT_FALSE(ListerState.ownListingPresent) << "nothing stored, so the caller owns nothing";
}

TEST_F(NodeTest, AddAndItsLaterSavesFollowTheListing)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "B"});
    // Another node added X before this caller's description was saved.
    WriteDisk(MakeTable({"A", "B", "X"}));
    ListerState.listingCount = 3;
    Type("mine\r"
         "\r"
         "\r"
         "\r"
         "\r"
         "\r"
         "\r"
         "hello\x1b");
    Type("yMINE.ANS\r"
         "n\r");
    AddListing();
    EXPECT_TRUE(Keystrokes.empty());
    const ListingTable& disk = TableOnDisk();
    EXPECT_EQ(Sysops(disk), (std::vector<std::string>{"A", "B", "X", "ME"}));
    EXPECT_EQ(disk[4].bbsName.str(), "MINE" + std::string(26, '\0'));
    EXPECT_EQ(disk[4].description.str(), "hello");
    EXPECT_EQ(disk[4].ansiScreen.str(), "MINE.ANS");
    EXPECT_EQ(disk[3].bbsName.str(), "BOARD OF X");
    EXPECT_EQ(ListerState.listingCount, 4);
}

TEST_F(NodeTest, DescriptionEditorSaveMerges)
{
    DoorSession.UserName = "ME";
    Loaded({"ME", "A"});
    WriteDisk(MakeTable({"ME", "A", "Y"}));
    Type("new words\x1b");
    EditDescription();
    EXPECT_EQ(Sysops(TableOnDisk()), (std::vector<std::string>{"ME", "A", "Y"}));
    EXPECT_EQ(TableOnDisk()[1].description.str(), "new words");
    EXPECT_EQ(TableOnDisk()[3].description.str(), "About BOARD OF Y");
}

TEST_F(NodeTest, EditCardKeysOnTheStoredName)
{
    // The card matches case-blind; the file is searched for the name stored.
    DoorSession.UserName = "ME";
    Loaded({"A", "me"});
    WriteDisk(MakeTable({"me", "Z"})); // A deleted, Z added on other nodes
    Type("1renamed\r");
    EditListing();
    const ListingTable& disk = TableOnDisk();
    EXPECT_EQ(Sysops(disk), (std::vector<std::string>{"me", "Z"}));
    EXPECT_EQ(disk[1].bbsName.str(), "RENAMED");
    EXPECT_EQ(disk[2].bbsName.str(), "BOARD OF Z");
}

TEST_F(NodeTest, EditKeepsWhatTheSysopChangedMeanwhile)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "ME"});
    // The sysop's tool changes city and area code while the caller is at
    // the edit card; the caller then changes the board name.
    ListingTable sysop = MakeTable({"A", "ME"});
    sysop[2].city.set("BOSTON");
    sysop[2].areaCode.set("617");
    WriteDisk(sysop);
    Type("1renamed\r");
    EditListing();
    const Listing& l = TableOnDisk()[2];
    EXPECT_EQ(l.bbsName.str(), "RENAMED");
    EXPECT_EQ(l.city.str(), "BOSTON");
    EXPECT_EQ(l.areaCode.str(), "617");

    // The same field changed on both sides: the later save wins.
    sysop = TableOnDisk();
    sysop[2].bbsName.set("SYSOP NAME");
    sysop[2].state.set("MA");
    WriteDisk(sysop);
    ListerState.table[2].bbsName.set("CALLER NAME");
    SaveOwnListing(2, ListingChange::Edit);
    EXPECT_EQ(TableOnDisk()[2].bbsName.str(), "CALLER NAME");
    EXPECT_EQ(TableOnDisk()[2].state.str(), "MA");
    EXPECT_EQ(TableOnDisk()[2].city.str(), "BOSTON");

    // The description editor's save too.
    sysop = TableOnDisk();
    sysop[2].phoneNumber.set("555-0100");
    WriteDisk(sysop);
    Type("6new words\x1b");
    EditListing();
    EXPECT_EQ(TableOnDisk()[2].description.str(), "new words");
    EXPECT_EQ(TableOnDisk()[2].phoneNumber.str(), "555-0100");
}

TEST_F(NodeTest, ScreenFilesAnotherListingNamesStay)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "ME", "B"});
    ListingTable other = MakeTable({"A", "ME", "B", "N"});
    other[2].ansiScreen.set("MINE.ANS");
    other[2].ripScreen.set("MINE.RIP");
    other[4].ansiScreen.set("mine.ans"); // added on another node after the load
    WriteDisk(other);
    WriteFileBytes("SCREENS/MINE.ANS", "a");
    WriteFileBytes("SCREENS/MINE.RIP", "r");
    ListerState.table[2].ansiScreen.set("MINE.ANS");
    ListerState.table[2].ripScreen.set("MINE.RIP");

    EXPECT_TRUE(ScreenFileInUse("MINE.ANS", 2));
    EXPECT_FALSE(ScreenFileInUse("MINE.RIP", 2));
    EXPECT_TRUE(ScreenFileInUse("MINE.RIP", 0)) << "the caller's own listing counts without it";

    // Renaming the ANSI screen keeps the file N names.
    Type("7NEW.ANS\r");
    LocalLogon();
    EditListing();
    EXPECT_TRUE(PathExists("SCREENS/MINE.ANS"));
    EXPECT_EQ(TableOnDisk()[2].ansiScreen.str(), "NEW.ANS");

    // Deleting the listing removes its RIP screen, which no one else names.
    ListerState.table[2].ansiScreen.set("MINE.ANS");
    SaveOwnListing(2, ListingChange::Edit);
    Type("y");
    DeleteListing();
    EXPECT_TRUE(PathExists("SCREENS/MINE.ANS"));
    EXPECT_FALSE(PathExists("SCREENS/MINE.RIP"));
    EXPECT_EQ(Sysops(TableOnDisk()), (std::vector<std::string>{"A", "B", "N"}));
    EXPECT_FALSE(PathExists("ERROR.LOG"));
}

// Another node holds the lock on its own open of MARQLIN.LCK.
int HoldLockElsewhere()
{
    int fd = open("MARQLIN.LCK", O_RDWR | O_CREAT, 0666);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
    return fd;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(NodeTest, SavesAndLoadsWaitForAnotherNodesLock)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "ME"});
    for (int step = 0; step < 2; step++) {
        SCOPED_TRACE(step == 0 ? "save" : "load");
        int fd = HoldLockElsewhere();
        // The other node's save lands while this one waits.
        std::thread other([fd] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            WriteDisk(MakeTable({"A", "ME", "W"}));
            close(fd);
        });
        auto start = std::chrono::steady_clock::now();
        if (step == 0)
            SaveOwnListing(2, ListingChange::Edit);
        else
            LoadListings();
        double waited = SecondsSince(start);
        other.join();
        EXPECT_GE(waited, 0.25);
        EXPECT_LT(waited, 5.0);
        EXPECT_EQ(Sysops(ListerState.table), (std::vector<std::string>{"A", "ME", "W"}));
    }
    EXPECT_FALSE(PathExists("ERROR.LOG"));
}

TEST_F(NodeTest, NodesStartingTogetherSeedOnce)
{
    // This node found no file, then waited for the lock while another node
    // seeded it: the file stays as that node wrote it.
    unlink("MARQLIN.DAT");
    int fd = HoldLockElsewhere();
    std::thread other([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        WriteDisk(MakeTable({"FIRST NODE"}));
        close(fd);
    });
    CreateListingFile();
    other.join();
    EXPECT_EQ(Sysops(TableOnDisk()), (std::vector<std::string>{"FIRST NODE"}));
}

// The add form checked the board before the description was written; the
// save of its fields checks again under the lock, so a board another node
// saved in between is refused there and nothing of this add stays.
TEST_F(NodeTest, TheAddsFieldSaveRefusesABoardAnotherNodeListedMeanwhile)
{
    struct Case {
        const char* name;
        std::vector<std::string> other; // the table the other node leaves ("*": this caller's listing)
        int twinAt;                     // the other node's copy of the board, 0 none
        const char* what;
        int record; // as the box names it, in the table after
        std::vector<std::string> after;
    } cases[] = {
        {"same name, listed behind this caller's", {"A", "*", "W"}, 3, "board name", 2, {"A", "W"}},
        {"same telephone, changed in front", {"A", "*"}, 1, "telephone number", 1, {"A"}},
        {"another board saves as before", {"A", "*", "W"}, 0, "", 0, {"A", "ME", "W"}},
    };
    DoorSession.UserName = "ME";
    InternetSetting = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first save of the add: only the sysop name and the description.
        ListingTable partial = MakeTable({"A"});
        partial[2].sysopName.set("ME");
        partial[2].description.set("Hi");
        WriteDisk(partial);
        LoadListings();
        Listing& mine = ListerState.table[2];
        mine.bbsName.set("TWIN BOARD" + std::string(20, '\0'));
        mine.areaCode.set("937");
        mine.phoneNumber.set("555-1234");

        ListingTable other = MakeTable(c.other);
        other[2] = partial[2];
        if (c.twinAt == 3) other[3].bbsName.set("Twin Board");
        if (c.twinAt == 1) {
            other[1].areaCode.set("937");
            other[1].phoneNumber.set("555-1234");
        }
        int fd = HoldLockElsewhere();
        std::thread node([&other, fd] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            WriteDisk(other);
            close(fd);
        });
        ListedBoard listed;
        listed.slot = 99;
        const int slot = SaveNewBoardFromAdd(2, listed);
        node.join();
        EXPECT_EQ(listed.slot, c.record);
        EXPECT_EQ(listed.what, c.what);
        EXPECT_EQ(slot, c.twinAt ? 0 : 2);
        EXPECT_EQ(listed.name, c.twinAt == 0 ? "" : c.twinAt == 3 ? "Twin Board" : "BOARD OF A");
        EXPECT_FALSE(LastSaveRefused());
        EXPECT_EQ(Sysops(TableOnDisk()), c.after);
        EXPECT_EQ(Sysops(ListerState.table), c.after);
        EXPECT_EQ(ListerState.ownListingPresent, c.twinAt == 0);
    }
    InternetSetting = false;
    EXPECT_FALSE(PathExists("ERROR.LOG"));
}

} // namespace
