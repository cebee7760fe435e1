// Editing the caller's listing on its card, and deleting it.
#include "tests/unit/lister/forms_support.h"

#include "lister/editlisting.h"

using namespace forms;

namespace {

// Three listings stand in slots 1 to 3 with the caller's in slot 2, so a change to the wrong
// neighbour on either side shows. A test queues keys with Type, runs the form to its end and then
// compares memory, MARQLIN.DAT and the files in SCREENS.
class EditTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        // Reloads query the terminal; with no remote output they answer at once.
        LineWithoutCapture();
        FillListing(ListerState.table[1], "FIRST", "Sysop One", "ONE.ANS");
        // The sysop name is in capitals and fits the caller only when case is ignored. That is
        // enough for the card, but deleting asks for the exact name, so DeleteTest changes it.
        FillListing(ListerState.table[2], "MY BOARD", "TEST CALLER", "OLD.ANS", "OLD.RIP");
        FillListing(ListerState.table[3], "THIRD", "Sysop Three", "", "THREE.RIP");
        ListerState.listingCount = 3;
        for (const char* f : {"ONE.ANS", "OLD.ANS", "OLD.RIP", "THREE.RIP"})
            WriteFileBytes(std::string("SCREENS/") + f, f);
        Save();
    }

    // The table to disk, and a mark that shows whether a reload followed.
    void Save()
    {
        SaveListingFile();
        before = ReadFileBytes("MARQLIN.DAT");
        // A load sets currentListing to 1, so 3 stays only as long as no reload happens. Reloaded
        // tells nothing unless this mark was set again after the last reload.
        ListerState.currentListing = 3;
    }
    bool Reloaded() const { return ListerState.currentListing == 1; }

    // The caller's screens named by paths that lead out of SCREENS, to files
    // that must stay.
    void SaveScreensOutsideScreens()
    {
        WriteFileBytes("KEEP.ANS", "outside");
        // One name uses the slash and the other the backslash, because both separate directories
        // here: seen from SCREENS, both lead one level up.
        ListerState.table[2].ansiScreen.set("../KEEP.ANS");
        ListerState.table[2].ripScreen.set("..\\MARQLIN.SEC");
        Save();
    }

    std::string before;
};

TEST_F(EditTest, TextFields)
{
    // The first key picks the field on the card and the rest is typed into it. State and area code
    // end by themselves when full, so their keys hold no Enter. The telephone is read in two parts
    // joined by a dash: 555 and 1234 give 555-1234, 55 and an empty second part give 55-, two
    // empty parts give the dash alone.
    struct Case {
        std::string keys;
        std::string (*field)(const Listing&);
        std::string stored;
    } cases[] = {
        {"1new name\r", [](const Listing& l) { return l.bbsName.str(); }, "NEW NAME"},
        {"2paris\r", [](const Listing& l) { return l.city.str(); }, "PARIS"},
        {"3tx", [](const Listing& l) { return l.state.str(); }, "TX"},
        {"4ab1", [](const Listing& l) { return l.areaCode.str(); }, "ab1"},
        {"55551234", [](const Listing& l) { return l.phoneNumber.str(); }, "555-1234"},
        {"5\r\r", [](const Listing& l) { return l.phoneNumber.str(); }, "-"},
        {"555\r\r", [](const Listing& l) { return l.phoneNumber.str(); }, "55-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The case before has changed slot 2 and reloaded the table, so the listing, the snapshot
        // and the mark are made anew.
        FillListing(ListerState.table[2], "MY BOARD", "TEST CALLER", "OLD.ANS", "OLD.RIP");
        ListerState.listingCount = 3;
        Save();
        Keystrokes.clear();
        Type(c.keys);
        EditListing();
        EXPECT_TRUE(Keystrokes.empty());
        EXPECT_TRUE(Reloaded());
        EXPECT_EQ(c.field(TableOnDisk()[2]), c.stored);
        EXPECT_EQ(c.field(ListerState.table[2]), c.stored);
        EXPECT_EQ(std::memcmp(&TableOnDisk()[1], before.data(), sizeof(Listing)), 0);
        // The snapshot counts bytes from 0 while the table counts slots from 1, so slot 3 starts
        // after two listings of 420 bytes, at byte 840.
        EXPECT_EQ(std::memcmp(&TableOnDisk()[3], before.data() + 2 * sizeof(Listing), sizeof(Listing)), 0);
    }
}

TEST_F(EditTest, EmptyInputChangesNothingAndDoesNotReload)
{
    // Fields 7 and 8 ask a question, answered here by n or y, before they read the name. An Enter
    // in place of the name must leave the old screen file alone, even after a yes. No pass reloads
    // or saves, so the mark and the snapshot from SetUp serve for the whole loop.
    for (std::string keys : {"1\r", "2\r", "3\r", "4\r", "7n\r", "8y\r"}) {
        SCOPED_TRACE(keys);
        Keystrokes.clear();
        Type(keys);
        EditListing();
        EXPECT_TRUE(Keystrokes.empty());
        EXPECT_FALSE(Reloaded());
        EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), before);
        EXPECT_TRUE(PathExists("SCREENS/OLD.ANS"));
        EXPECT_TRUE(PathExists("SCREENS/OLD.RIP"));
    }
}

TEST_F(EditTest, OtherKeysOnTheCardReload)
{
    for (std::string keys : {"\x1b", "9", "x", "0", "\r"}) {
        SCOPED_TRACE(int(keys[0]));
        // The reload of the pass before left 1 here, which would make the check below true by
        // itself.
        ListerState.currentListing = 3;
        Type(keys);
        EditListing();
        EXPECT_TRUE(Reloaded());
        EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), before);
    }
}

TEST_F(EditTest, CardShowsTheListing)
{
    Type("\x1b");
    EditListing();
    // ScreenText takes column, row and length, counted from 1: the label fills columns 7 to 17 and
    // <1> starts in column 18. ScreenCells counts from 0 with the row first, so the same place is
    // [8][17].
    EXPECT_EQ(ScreenText(7, 9, 23), "BBS Name : <1> MY BOARD");
    EXPECT_EQ(ScreenText(19, 11, 11), "TEST CALLER");
    EXPECT_EQ(ScreenText(13, 13, 20), "<2> CITY OF MY BOARD");
    EXPECT_EQ(ScreenText(56, 13, 6), "<3> ST");
    EXPECT_EQ(ScreenText(18, 15, 7), "<4> 555");
    EXPECT_EQ(ScreenText(40, 15, 12), "<5> 555-0100");
    EXPECT_EQ(ScreenText(20, 17, 11), "<7> OLD.ANS");
    EXPECT_EQ(ScreenText(51, 17, 11), "<8> OLD.RIP");
    EXPECT_EQ(ScreenCells[8][17].attr, 14); // values in yellow
    EXPECT_EQ(ScreenText(24, 20, 41), "Enter Number 6 to change your Decription.");
    EXPECT_EQ(ScreenText(24, 21, 40), "Which field do you wish to change 1 - 8:");
    EXPECT_EQ(ScreenText(33, 22, 20), "Or Press ESC to quit");
}

TEST_F(EditTest, NoListingShowsNothing)
{
    CallerOnLine();
    DoorSession.UserName = "Nobody";
    Type("1");
    EditListing();
    EXPECT_EQ(CallerSent(), "");
    // The 1 still waits, so the form returned without reading a key.
    EXPECT_EQ(Keystrokes.size(), 1u);
    EXPECT_FALSE(Reloaded());
}

TEST_F(EditTest, DescriptionGoesToTheCardsListing)
{
    // The card matched case-blind; no slot has the user name exactly.
    Type("6new text\x1b");
    EditListing();
    EXPECT_TRUE(Reloaded());
    EXPECT_EQ(TableOnDisk()[2].description.str(), "new text");
    EXPECT_EQ(TableOnDisk()[1].description.str(), "About FIRST");
    EXPECT_EQ(TableOnDisk()[3].description.str(), "About THIRD");

    // With an exact match earlier in the table and a case-blind one later,
    // the card (the later one) gets the text.
    FillListing(ListerState.table[1], "FIRST", "Test Caller");
    ListerState.listingCount = 3;
    Save();
    Type("6again\x1b");
    EditListing();
    EXPECT_EQ(TableOnDisk()[2].description.str(), "again");
    EXPECT_EQ(TableOnDisk()[1].description.str(), "About FIRST");
}

TEST_F(EditTest, ScreenFieldReplacesTheOldFile)
{
    Type("7nNEW.ANS\r");
    EditListing();
    EXPECT_TRUE(Reloaded());
    EXPECT_FALSE(PathExists("SCREENS/OLD.ANS"));
    EXPECT_TRUE(PathExists("SCREENS/OLD.RIP"));
    EXPECT_TRUE(PathExists("SCREENS/ONE.ANS"));
    EXPECT_EQ(TableOnDisk()[2].ansiScreen.str(), "NEW.ANS");
    EXPECT_EQ(TableOnDisk()[2].ripScreen.str(), "OLD.RIP");

    Type("8yNEW.RIP\r"); // an upload is wanted; none is linked here
    EditListing();
    EXPECT_FALSE(PathExists("SCREENS/OLD.RIP"));
    EXPECT_EQ(TableOnDisk()[2].ripScreen.str(), "NEW.RIP");
}

TEST_F(EditTest, ScreenFieldInLocalModeAsksNoQuestion)
{
    LocalLogon();
    // The name follows the 7 directly; a question would take its first letter as the answer.
    Type("7NEW.ANS\r");
    EditListing();
    EXPECT_EQ(TableOnDisk()[2].ansiScreen.str(), "NEW.ANS");
    EXPECT_FALSE(PathExists("SCREENS/OLD.ANS"));
}

TEST_F(EditTest, ScreenFieldWithoutListingFileIsNotSaved)
{
    // With the listing file gone, the edit must not make a new one from the table in memory.
    unlink("MARQLIN.DAT");
    Type("7nNEW.ANS\r");
    EditListing();
    EXPECT_FALSE(PathExists("MARQLIN.DAT"));
}

TEST_F(EditTest, ScreenNamesOutsideScreensAreNeverDeleted)
{
    SaveScreensOutsideScreens();
    // Replacing a screen name deletes the old file, but this old name leads out of SCREENS, so the
    // file behind it has to stay.
    Type("7nNEW.ANS\r");
    EditListing();
    EXPECT_TRUE(PathExists("KEEP.ANS"));
    Type("8nNEW.RIP\r");
    EditListing();
    EXPECT_TRUE(PathExists("MARQLIN.SEC"));
}

// Deletion looks for the caller's name in its exact case, so slot 2 gets that spelling here and is
// saved again, which keeps snapshot and table in step.
class DeleteTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        ListerState.table[2].sysopName.set("Test Caller");
        Save();
    }
};

TEST_F(DeleteTest, ExactCaseOnly)
{
    ListerState.table[2].sysopName.set("TEST CALLER");
    Save();
    Type("y");
    DeleteListing();
    EXPECT_EQ(Keystrokes.size(), 1u);
    EXPECT_FALSE(Reloaded());
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), before);
}

TEST_F(DeleteTest, OnlyYDeletes)
{
    struct Case {
        std::string key;
        bool kept;
    } cases[] = {{"Y", false}, {"y", false}, {"N", true}, {"n", true}, {"\r", true}, {"\x1b", true}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key[0]));
        // A deletion in the pass before moved slot 3 down to 2 and lowered the count, so the whole
        // table is filled again.
        FillListing(ListerState.table[1], "FIRST", "Sysop One", "ONE.ANS");
        FillListing(ListerState.table[2], "MY BOARD", "Test Caller");
        FillListing(ListerState.table[3], "THIRD", "Sysop Three", "", "THREE.RIP");
        ListerState.listingCount = 3;
        Save();
        Type(c.key);
        DeleteListing();
        EXPECT_TRUE(Keystrokes.empty());
        EXPECT_EQ(TableOnDisk()[2].sysopName.str(), c.kept ? "Test Caller" : "Sysop Three");
        EXPECT_EQ(Reloaded(), !c.kept);
    }
}

TEST_F(DeleteTest, ClosesTheGap)
{
    FillListing(ListerState.table[2], "MINE", "Test Caller", "OLD.ANS", "OLD.RIP");
    FillListing(ListerState.table[4], "FOURTH", "Sysop Four", "FOUR.ANS", "FOUR.RIP");
    FillListing(ListerState.table[5], "FIFTH", "Sysop Five", "", "FIVE.RIP");
    ListerState.listingCount = 5;
    Save();
    Type("y");
    DeleteListing();

    const ListingTable& disk = TableOnDisk();
    // Entry i is the slot, counted from 1, that the listing now at index i had before: index 1
    // holds what was slot 3, found in the snapshot at byte 840.
    const int formerSlot[] = {1, 3, 4, 5};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(std::memcmp(&disk.slot[i], before.data() + (formerSlot[i] - 1) * sizeof(Listing), sizeof(Listing)), 0)
            << "slot " << i + 1;
    EXPECT_EQ(disk.slot[3].ripScreen.str(), "FIVE.RIP");
    const Listing empty{};
    // The last slot is zeroed after the move; otherwise the fifth listing would stand in the file
    // twice, in slots 4 and 5.
    EXPECT_EQ(std::memcmp(&disk.slot[4], &empty, sizeof empty), 0);
    EXPECT_EQ(ListerState.listingCount, 4);
    EXPECT_FALSE(ListerState.ownListingPresent);
    EXPECT_FALSE(PathExists("SCREENS/OLD.ANS"));
    EXPECT_FALSE(PathExists("SCREENS/OLD.RIP"));
    EXPECT_TRUE(PathExists("SCREENS/ONE.ANS"));
    EXPECT_TRUE(PathExists("SCREENS/THREE.RIP"));
}

TEST_F(DeleteTest, OnlyListingRemovesTheFile)
{
    // SetUp filled slots 2 and 3 too; they have to be empty for slot 1 to be the only listing.
    std::memset(&ListerState.table, 0, sizeof ListerState.table);
    FillListing(ListerState.table[1], "MINE", "Test Caller", "OLD.ANS", "OLD.RIP");
    ListerState.listingCount = 1;
    Save();
    Type("y");
    DeleteListing();
    EXPECT_FALSE(PathExists("MARQLIN.DAT"));
    EXPECT_FALSE(PathExists("SCREENS/OLD.ANS"));
    EXPECT_FALSE(PathExists("SCREENS/OLD.RIP"));
    EXPECT_TRUE(PathExists("SCREENS/ONE.ANS"));
    EXPECT_TRUE(ListerState.table[1].sysopName.empty());
    // The count goes back to 1 and not to 0, just as it does when a load finds no file.
    EXPECT_EQ(ListerState.listingCount, 1);
    EXPECT_FALSE(ListerState.ownListingPresent);
}

TEST_F(DeleteTest, ScreenNamesOutsideScreensAreNeverDeleted)
{
    SaveScreensOutsideScreens();
    Type("y");
    DeleteListing();
    EXPECT_TRUE(PathExists("KEEP.ANS"));
    EXPECT_TRUE(PathExists("MARQLIN.SEC"));
    EXPECT_EQ(ListerState.listingCount, 2);
}

} // namespace
