// Side files beside MARQLIN.DAT: records tied to listings by their text,
// carried through every save, read safely whatever the file holds.
#include "tests/unit/lister/forms_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lister/addressfile.h"
#include "lister/sidefile.h"

using namespace forms;

namespace {

// Checks that the address records in MARQLIN.ADR stay with the right listings of MARQLIN.DAT.
// WriteHome builds a matching pair of files from a list of sysop names; a test then changes them
// through the door's own saves, a sysop-style change or the two side-save steps. AddressesOnDisk
// joins a table with the side file again, and Expected says what should come out. Both sides
// derive a listing's address from its sysop name here, so an address that lands on another listing
// shows as a plain mismatch.
std::string TelnetOf(const std::string& sysop)
{
    std::string host = sysop;
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "telnet://" + host + ".example.org:2323";
}

// Every used slot of table with the address its sysop's name gives, as
// MARQLIN.ADR on disk ties them now ("" where it gives none).
std::vector<std::string> AddressesOnDisk(const ListingTable& t)
{
    // The records come from disk each time, but the table is the caller's. That lets one side file
    // be judged against both the old and the new table of a save.
    SideRecords records;
    ReadSideFile(AddressFileKind, records);
    std::vector<std::string> out;
    for (const Listing& l : t.slot)
        if (!l.sysopName.empty()) out.push_back(l.sysopName.str() + "=" + AddressOf(records, l).address);
    return out;
}

std::vector<std::string> Expected(const std::vector<std::string>& sysops, const std::vector<std::string>& without = {})
{
    std::vector<std::string> out;
    for (const std::string& s : sysops) {
        bool none = std::find(without.begin(), without.end(), s) != without.end();
        out.push_back(s + "=" + (none ? "" : TelnetOf(s)));
    }
    return out;
}

class SideFileTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        LineWithoutCapture();
    }
    // Replaces MARQLIN.DAT alone, as raw table bytes. ListerState and MARQLIN.ADR keep what they
    // had, which is how a test plays a write by another node.
    static void WriteDisk(const ListingTable& t)
    {
        WriteFileBytes("MARQLIN.DAT", std::string(reinterpret_cast<const char*>(&t), sizeof t));
    }
    // MARQLIN.DAT holds sysops, each with its own address in MARQLIN.ADR.
    static void WriteHome(const std::vector<std::string>& sysops)
    {
        const ListingTable t = MakeTable(sysops);
        WriteDisk(t);
        // Keyed by the listing's text, so listings with equal text would share one record. The
        // sysop names given must differ.
        std::map<std::string, std::string> records;
        for (const Listing& l : t.slot)
            if (!l.sysopName.empty())
                records[ListingKey(l)] = EncodeListingAddress({TelnetOf(l.sysopName.str()), "https://example.org/"});
        // A fatal assertion in a helper leaves only the helper; the calling test runs on with
        // whatever was written.
        ASSERT_TRUE(WriteSideFile(AddressFileKind, records));
    }
    void Loaded(const std::vector<std::string>& sysops)
    {
        WriteHome(sysops);
        LoadListings();
    }
};

TEST(ListingKey, TheListingsTextAndNothingElse)
{
    ListingTable t = MakeTable({"A", "B"});
    EXPECT_EQ(ListingKey(t[3]), "") << "a free slot has no key";
    EXPECT_NE(ListingKey(t[1]), ListingKey(t[2]));
    Listing copy = t[1];
    // Fills the unused tail of the field and leaves len alone. A key made from the raw struct
    // bytes would change here.
    std::memset(copy.city.data + copy.city.size(), 'x', sizeof copy.city.data - copy.city.size());
    EXPECT_EQ(ListingKey(copy), ListingKey(t[1])) << "bytes behind a field's length carry no meaning";
    copy.city.len = 200; // damaged: clamped to the width
    // The damaged length counts as 30, the width of city, so the key loses the old city's length
    // and gains 30. With a city of 6 characters it would be 24 longer.
    EXPECT_EQ(ListingKey(copy).size(), ListingKey(t[1]).size() - t[1].city.size() + 30);
    // Moving text between fields makes another key.
    Listing a = t[1], b = t[1];
    // Both pairs run together to "ABC", so the key has to mark where one field ends and the next
    // begins.
    a.city.set("AB");
    a.state.set("C");
    b.city.set("A");
    b.state.set("BC");
    EXPECT_NE(ListingKey(a), ListingKey(b));
}

TEST_F(SideFileTest, RecordsFollowTheirListingsThroughEveryDoorSave)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "ME", "B"});
    EXPECT_EQ(ListerAddress(2).address, TelnetOf("ME"));
    EXPECT_EQ(ListerAddress(3).web, "https://example.org/");

    // An edit of the text keeps the address; another node deleted A
    // meanwhile, so every listing moved up a slot on disk.
    WriteDisk(MakeTable({"ME", "B"}));
    // Memory still has ME in slot 2 while the disk now has it in slot 1. The save has to find the
    // caller's listing again, and it returns the slot where it ended up.
    ListerState.table[2].city.set("ELSEWHERE");
    EXPECT_EQ(SaveOwnListing(2, ListingChange::Edit), 1);
    // The city is part of the key, so the old record no longer fits ME's new text. The address
    // shows only if the save wrote it under the new key.
    EXPECT_EQ(AddressesOnDisk(TableOnDisk()), Expected({"ME", "B"}));
    EXPECT_EQ(ListerAddress(1).address, TelnetOf("ME")) << "memory follows the merged table";

    // A new address for the caller's listing alone.
    SetListerAddress(1, {"ssh://me.example.net", ""});
    // Slot 1 from here on, since memory took over the merged table in the save before.
    SaveOwnListing(1, ListingChange::Edit);
    EXPECT_EQ(AddressesOnDisk(TableOnDisk())[0], "ME=ssh://me.example.net");
    EXPECT_EQ(AddressesOnDisk(TableOnDisk())[1], "B=" + TelnetOf("B"));

    // A delete moves B up; its record goes with it, the caller's is gone.
    SaveOwnListing(1, ListingChange::Delete);
    EXPECT_EQ(AddressesOnDisk(TableOnDisk()), Expected({"B"}));
    SideRecords records;
    ReadSideFile(AddressFileKind, records);
    // AddressesOnDisk shows only records that fit a listing. Counting the raw records is what
    // reveals one left behind.
    EXPECT_EQ(records.byKey.size(), 1u) << "the deleted listing's record is not kept";
    EXPECT_TRUE(records.faults.empty());

    // An add with an address appends the listing and its record.
    ListerState.listingCount = 2;
    // Only B is left after the delete, so slot 2 is the next free one. The count is raised and the
    // slot filled before the save is asked to append it.
    FillListing(ListerState.table[2], "MY NEW BOARD", "ME");
    SetListerAddress(2, {"[2001:db8::7]:23", ""});
    EXPECT_EQ(SaveOwnListing(2, ListingChange::Add), 2);
    EXPECT_EQ(ListerAddress(2).address, "[2001:db8::7]:23");
    EXPECT_EQ(ListerAddress(1).address, TelnetOf("B"));
}

TEST_F(SideFileTest, ACallersSaveKeepsWhatTheSysopSetMeanwhile)
{
    DoorSession.UserName = "ME";
    Loaded({"ME", "B"});
    // The sysop gave the caller's listing another address on disk.
    ASSERT_EQ(ApplyListingChange([](ListingTable&, SideCarry& carry) {
                  // The carry arrays count from 0, table slots and SetAddress from 1. Index 0 here
                  // and slot 1 below mean the same listing.
                  carry.set[AddressSide][0] = true;
                  SetAddress(carry.values, 1, {"rlogin://sysop.example.org:513", ""});
                  return TableChange::Write;
              }),
              TableChangeResult::Written);
    // Only the city is edited and no address is set, so the save must keep the address it finds on
    // disk and not put back the one loaded at the start.
    ListerState.table[1].city.set("NEW TOWN");
    SaveOwnListing(1, ListingChange::Edit);
    EXPECT_EQ(AddressesOnDisk(TableOnDisk())[0], "ME=rlogin://sysop.example.org:513");
    EXPECT_EQ(TableOnDisk()[1].city.str(), "NEW TOWN");
}

TEST_F(SideFileTest, EveryPointOfASaveLeavesEachListingItsOwnAddress)
{
    // What a kill leaves: after step 1 either MARQLIN.DAT resolves with
    // every address; after step 3 the new one does.
    struct Case {
        const char* what;
        std::vector<std::string> before, after;
        std::function<void(ListingTable&, SideCarry&)> change;
        // Sysops whose listing ends up without an address, because its text changed and no origin
        // was given.
        std::vector<std::string> newWithout;
    };
    const std::vector<Case> cases = {
        {"a delete moves listings up", {"A", "B", "C"}, {"A", "C"},
         [](ListingTable& t, SideCarry&) {
             // C keeps its text and so its key; moving up a slot needs no origin. The old slot is
             // zeroed so that C is not listed twice.
             t[2] = t[3];
             std::memset(&t[3], 0, sizeof(Listing));
         }, {}},
        {"an edit of the text carries its origin", {"A", "B", "C"}, {"A", "B", "C"},
         [](ListingTable& t, SideCarry& carry) {
             t[2].description.set("changed");
             // Index 1 is slot 2, and the value is a slot number counted from 1: the new slot 2
             // comes from the old slot 2.
             carry.origin[1] = 2;
         }, {}},
        {"an edit without origin loses, never misplaces", {"A", "B"}, {"A", "B"},
         [](ListingTable& t, SideCarry&) { t[2].description.set("changed"); }, {"B"}},
        {"a listing edited into a deleted one's slot", {"A", "B"}, {"B"},
         [](ListingTable& t, SideCarry& carry) {
             // B's text changes and it takes A's slot at once. Neither the key nor the slot number
             // leads to the right record, only the origin does.
             t[1] = t[2];
             t[1].city.set("MOVED");
             std::memset(&t[2], 0, sizeof(Listing));
             carry.origin[0] = 2;
         }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHome(c.before);
        // Made from the same names as WriteHome's table, so the keys agree with the records just
        // written.
        ListingTable before = MakeTable(c.before), after = before;
        SideCarry carry;
        // Cleared before the change runs, so that only the entries a case sets itself have a say.
        ClearSideCarry(carry);
        c.change(after, carry);
        SidePlan plan;
        // Runs while MARQLIN.DAT is still the old one. From here the side file must serve both
        // texts, since a kill may come on either side of the replacement.
        ASSERT_TRUE(SideSaveBefore(before, after, carry, plan));
        EXPECT_EQ(AddressesOnDisk(before), Expected(c.before)) << "killed before MARQLIN.DAT was replaced";
        EXPECT_EQ(AddressesOnDisk(after), Expected(c.after, c.newWithout)) << "killed after it was replaced";
        WriteDisk(after);
        // True says that MARQLIN.DAT was replaced, so records for the old text alone can go. In
        // the third case 2 listings less 1 without an address leave 1 record.
        SideSaveAfter(plan, true);
        EXPECT_EQ(AddressesOnDisk(after), Expected(c.after, c.newWithout));
        SideRecords records;
        ReadSideFile(AddressFileKind, records);
        EXPECT_EQ(records.byKey.size(), c.after.size() - c.newWithout.size());

        // A save that failed puts the side file back as it was.
        WriteHome(c.before);
        // WriteHome has just undone the round above, so these bytes are the state before any step.
        // They must return exactly, not merely with the same records.
        const std::string old = ReadFileBytes("MARQLIN.ADR");
        ASSERT_TRUE(SideSaveBefore(before, after, carry, plan));
        SideSaveAfter(plan, false);
        EXPECT_EQ(ReadFileBytes("MARQLIN.ADR"), old);
    }
}

TEST_F(SideFileTest, MarqlinDatIsTheSameWithAddressesOrWithout)
{
    DoorSession.UserName = "ME";
    Loaded({"A", "ME"});
    ListerState.table[2].city.set("X");
    SetListerAddress(2, {"bbs.example.com", "http://bbs.example.com"});
    SaveOwnListing(2, ListingChange::Edit);
    const std::string with = ReadFileBytes("MARQLIN.DAT");

    // Removed before LoadListings, so that no address reaches memory and the same edit runs
    // without one.
    unlink("MARQLIN.ADR");
    WriteDisk(MakeTable({"A", "ME"}));
    LoadListings();
    ListerState.table[2].city.set("X");
    SaveOwnListing(2, ListingChange::Edit);
    EXPECT_EQ(ReadFileBytes("MARQLIN.DAT"), with);
    EXPECT_FALSE(PathExists("MARQLIN.ADR")) << "a home without addresses gets no side file";
}

TEST_F(SideFileTest, DamagedOrHostileFilesNeverMisattachOrBlock)
{
    WriteHome({"A", "B"});
    const std::string good = ReadFileBytes("MARQLIN.ADR");
    const ListingTable t = MakeTable({"A", "B"});
    std::string badValue = good;
    // Five bytes from the end lies within the last record's web address. Which listing that is
    // depends on the order of the keys.
    badValue[badValue.size() - 5] = '\x01'; // a control byte in B's or A's web address

    struct Case {
        const char* what;
        std::string bytes;
        // Damage costs only the records it touches: three bytes cut off the end lose the last of
        // two, while a wrong header loses both.
        size_t records; // read back intact
        // Separate from the count, as both records can be read and the file still be at fault, as
        // with trailing garbage.
        bool faults;
    };
    const std::vector<Case> cases = {
        {"sound", good, 2, false},
        {"empty", "", 0, true},
        {"wrong header", "MARQADR\x1b" + good.substr(8), 0, true},
        {"cut short", good.substr(0, good.size() - 3), 1, true},
        {"a control byte in a value", badValue, 1, true},
        {"random bytes", std::string(5000, '\xff'), 0, true},
        {"trailing garbage", good + "\x05", 2, true},
        {"far too large", good + std::string(4 << 20, '\0'), 2, true},
        {"a key of nothing", std::string("MARQADR\x1a", 8) + std::string("\x03\x00" "abc" "\x02\x00\x00\x00", 9), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes("MARQLIN.ADR", c.bytes);
        SideRecords records;
        ReadSideFile(AddressFileKind, records);
        EXPECT_EQ(records.byKey.size(), c.records);
        EXPECT_EQ(!records.faults.empty(), c.faults);
        // Whichever records survive, a listing may show its own address or none, but not the
        // other's.
        for (int slot = 1; slot <= 2; slot++) {
            const ListingAddress a = AddressOf(records, t[slot]);
            EXPECT_TRUE(a.address.empty() || a.address == TelnetOf(t[slot].sysopName.str()));
        }
    }

    // A record for a listing the table lacks ties to nothing.
    WriteFileBytes("MARQLIN.ADR", good);
    WriteDisk(MakeTable({"C"}));
    DoorSession.UserName = "C";
    LoadListings();
    EXPECT_EQ(ListerAddress(1).address, "");

    // A link is never followed, a FIFO never opened, a directory is none.
    unlink("MARQLIN.ADR");
    WriteFileBytes("elsewhere", good);
    // The link leads to a sound side file. Had it been followed, two records would have been read.
    ASSERT_EQ(symlink("elsewhere", "MARQLIN.ADR"), 0);
    SideRecords records;
    ReadSideFile(AddressFileKind, records);
    EXPECT_EQ(records.status, SideRecords::NotRegular);
    EXPECT_TRUE(records.byKey.empty());
    unlink("MARQLIN.ADR");
    // Opening a FIFO to read normally waits for a writer, and there is none here, so a plain open
    // would hang the test.
    ASSERT_EQ(mkfifo("MARQLIN.ADR", 0644), 0);
    ReadSideFile(AddressFileKind, records); // returns at once
    EXPECT_EQ(records.status, SideRecords::NotRegular);
    LoadListings();
    SetListerAddress(1, {"c.example.org", ""});
    SaveOwnListing(1, ListingChange::Edit);
    ReadSideFile(AddressFileKind, records);
    EXPECT_EQ(records.status, SideRecords::Read) << "a save puts a file in the FIFO's place";
    EXPECT_EQ(AddressOf(records, TableOnDisk()[1]).address, "c.example.org");
    EXPECT_EQ(ReadFileBytes("elsewhere"), good);
}

TEST_F(SideFileTest, AnUnreadableSideFileIsNeverWrittenOver)
{
    WriteHome({"A", "B"});
    const std::string before = ReadFileBytes("MARQLIN.ADR");
    // Mode 0 does not stop root, so the child below gives up root first. The home directory is
    // opened up so that the child can still reach the files.
    chmod("MARQLIN.ADR", 0);
    chmod(home.c_str(), 0755);
    // The body runs in a child process, so the dropped rights do not reach later tests. The group
    // goes first, since after setuid the right to change it is gone. Exit code 122 means the
    // rights could not be dropped, apart from 1 for a failed check.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::exit(122);
            // The sysop's tool refuses; nothing changes in either file.
            const std::string dat = ReadFileBytes("MARQLIN.DAT");
            const TableChangeResult r = ApplyListingChange([](ListingTable& t, SideCarry&) {
                t[1].city.set("X");
                return TableChange::Write;
            });
            std::exit(r == TableChangeResult::Failed && ReadFileBytes("MARQLIN.DAT") == dat ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    chmod("MARQLIN.ADR", 0644);
    EXPECT_EQ(ReadFileBytes("MARQLIN.ADR"), before);
}

TEST_F(SideFileTest, ASideFileChangedAloneKeepsOnlyListedRecords)
{
    WriteHome({"A", "B"});
    // A stray record the table lacks.
    SideRecords records;
    ReadSideFile(AddressFileKind, records);
    ListingTable other = MakeTable({"Z"});
    records.byKey[ListingKey(other[1])] = EncodeListingAddress({"z.example.org", ""});
    // WriteSideFile stores the map as given and does not look at the table, which is how the stray
    // record gets in.
    ASSERT_TRUE(WriteSideFile(AddressFileKind, records.byKey));

    const ListingTable t = MakeTable({"A", "B"});
    EXPECT_TRUE(ApplySideChange(AddressFileKind, [&](const ListingTable& table, SideRecords& r) {
        // Same key as B's present record, so the address is replaced and no record is added.
        r.byKey[ListingKey(table[2])] = EncodeListingAddress({"b2.example.org", ""});
        return true;
    }));
    EXPECT_EQ(AddressesOnDisk(t), (std::vector<std::string>{"A=" + TelnetOf("A"), "B=b2.example.org"}));
    ReadSideFile(AddressFileKind, records);
    // Three records were on disk before the change. Only A's and B's remain, though the callback
    // never touched Z's.
    EXPECT_EQ(records.byKey.size(), 2u);
}

} // namespace
