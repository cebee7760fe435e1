// The lists other programs keep of boards: each read from a sample of our
// own, told apart by content, written back and read again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "admin/listformats.h"

namespace {

// Puts the readers and writers of foreign board lists through sample files and strings built in
// place, and compares the results field by field. Fixture loads a sample's bytes, a reader turns
// them into ForeignBoard records with notes and an error text, and ExpectBoards holds the records
// against a table of Expect rows. Description, phone and notes have no place in that table and are
// asserted beside it. The round-trip test feeds what a writer produced to the reader of the same
// format, reusing one result vector for the three formats in turn.
std::string Fixture(const char* name)
{
    // The path starts from this source file, so the working directory doesn't matter:
    // tests/unit/admin, two levels up to tests, then fixtures/lists. Binary mode keeps line ends
    // and high bytes as they are on disk.
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "fixtures" / "lists" / name,
                     std::ios::binary);
    std::stringstream s;
    // A sample that can't be opened yields an empty string and no error here, so it shows up as a
    // failed assertion in the calling test.
    s << in.rdbuf();
    return s.str();
}

// An empty string here demands an empty field; it doesn't mean that the field goes unchecked.
struct Expect {
    const char* name;
    const char* address;
    const char* web;
    const char* sysop;
    const char* location;
};

void ExpectBoards(const std::vector<ForeignBoard>& got, const std::vector<Expect>& want)
{
    // The assertion guards the indexing below. It leaves this helper alone, and the calling test
    // goes on with its next line.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].address, want[i].address);
        EXPECT_EQ(got[i].web, want[i].web);
        EXPECT_EQ(got[i].sysop, want[i].sysop);
        EXPECT_EQ(got[i].location, want[i].location);
    }
}

TEST(BoardLists, FormatsToldApartByContent)
{
    EXPECT_EQ(DetectListFormat(Fixture("syncterm.lst")), ListFormat::SyncTerm);
    EXPECT_EQ(DetectListFormat(Fixture("sbbslist.json")), ListFormat::SbbsList);
    EXPECT_EQ(DetectListFormat(Fixture("directory.csv")), ListFormat::Csv);
    EXPECT_EQ(DetectListFormat("[\n  {\"slot\": 1, \"sysopName\": \"A\"}\n]\n"), ListFormat::OwnJson);
    // An empty array holds no key to tell the two JSON formats apart, and it counts as our own
    // list.
    EXPECT_EQ(DetectListFormat("[]"), ListFormat::OwnJson);
    // A byte order mark and a comment ahead of the first section must not hide the format.
    EXPECT_EQ(DetectListFormat("\xef\xbb\xbf; comment\n[Board]\nAddress=x\n"), ListFormat::SyncTerm);
    EXPECT_EQ(DetectListFormat("just words"), ListFormat::Unknown);
}

TEST(BoardLists, SyncTermListEachBoardOnceItsFirstService)
{
    std::vector<ForeignBoard> boards;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(ReadSyncTermList(Fixture("syncterm.lst"), boards, notes, error)) << error;
    ExpectBoards(boards, {
                             {"Harbor Light BBS", "harborlight.example.net:2323", "", "", ""},
                             {"Night Owl", "rlogin://192.0.2.44:513", "", "", ""},
                             {"Dial Only", "", "", "", ""},
                             {"Six Board", "[2001:db8::23]", "", "", ""},
                             {"Broken Address", "", "", "", ""},
                         });
    EXPECT_EQ(boards[0].description, "Files, doors and FidoNet mail");
    // Boards without a usable address stay in the list with an empty one, and a note tells of it.
    // The size is asserted first because notes[1] is read next.
    ASSERT_EQ(notes.size(), 2u) << "the modem entry and the broken address are told";
    EXPECT_NE(notes[1].find("Broken Address"), std::string::npos);

    // Both texts go wrong on their second line, so the number in the error counts from 1 and takes
    // in comment lines.
    for (const char* bad : {"; a comment\n[Unclosed\n", "[A]\njust a line\n"}) {
        EXPECT_FALSE(ReadSyncTermList(bad, boards, notes, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

TEST(BoardLists, SbbsListServicesSysopAndDescription)
{
    std::vector<ForeignBoard> boards;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(ReadSbbsList(Fixture("sbbslist.json"), boards, notes, error)) << error;
    ExpectBoards(boards, {
                             {"Harbor Light BBS", "harborlight.example.net:2323", "https://harborlight.example.net/",
                              "Kay Morgan", "Portland, OR"},
                             {"Night Owl", "rlogin://nightowl.example.com:513", "", "Lee Park", "Toronto, Ontario"},
                         });
    EXPECT_EQ(boards[0].phone, "503-555-0142");
    EXPECT_EQ(boards[0].description, "Files, doors and FidoNet mail.\nOpen around the clock.");
    // These fail as a whole: an object where the array belongs, an entry without a name, text cut
    // short, and a name that is a number. A wrong type is forgiven in the other fields tried
    // below, but not in the name.
    for (const char* bad : {"{}", "[{\"sysop\": []}]", "[1,", "[{\"name\": 5}]"})
        EXPECT_FALSE(ReadSbbsList(bad, boards, notes, error)) << bad;
    // Values of other types where strings belong are passed over, never thrown on.
    EXPECT_TRUE(ReadSbbsList("[{\"name\": \"X\", \"sysop\": [7], \"service\": [{\"protocol\": 1}], "
                             "\"web_site\": [], \"description\": {}}]",
                             boards, notes, error));
}

TEST(BoardLists, DirectoryCsvByItsHeaderNames)
{
    std::vector<ForeignBoard> boards;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(ReadDirectoryCsv(Fixture("directory.csv"), boards, notes, error)) << error;
    ExpectBoards(boards, {
                             {"Harbor Light BBS", "harborlight.example.net:2323", "https://harborlight.example.net/",
                              "Kay Morgan", "Portland, OR"},
                             {"Night Owl", "ssh://nightowl.example.com:22", "", "Lee Park", "Toronto, Ontario, Canada"},
                             {"Quote Board", "quote.example.org", "", "Ann \"Q\" Lee", "Austin, TX"},
                         });
    EXPECT_EQ(boards[2].description, "She said \"hi\", then left");
    // The bad web address costs its board that one field and a note; the three boards above are
    // still there.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("web address left out"), std::string::npos);

    // In turn: no "BBS Name" column, a quote never closed, a row with an empty name, and a quote
    // inside a cell that didn't start with one.
    for (const char* bad : {"Sysop,Location\nA,B\n", "BBS Name\n\"open\n", "BBS Name,Sysop\n,nobody\n",
                            "BBS Name\nx\"y\"\n"})
        EXPECT_FALSE(ReadDirectoryCsv(bad, boards, notes, error)) << bad;
}

TEST(BoardLists, WrittenListsReadBackTheSame)
{
    // The values go by position: name, sysop, location, phone, address, web, description. Expect
    // has another order, so rows can't be copied between the two.
    const std::vector<ForeignBoard> boards = {
        {"HARBOR LIGHT", "Kay Morgan", "PORTLAND, OR", "503-555-0142", "harborlight.example.net:2323",
         "https://harborlight.example.net/", "Files\nDoors"},
        {"NIGHT OWL", "Lee Park", "TORONTO", "", "ssh://nightowl.example.com:22", "", ""},
        {"SIX", "=cmd|' /C calc'!A0", "", "", "rlogin://[2001:db8::5]:513", "", "+1"},
    };
    std::vector<ForeignBoard> back;
    std::vector<std::string> notes;
    std::string error;
    // back isn't cleared between the three reads, so the size check in ExpectBoards also proves
    // that a reader replaces old records: adding to them would give 6 instead of 3.
    ASSERT_TRUE(ReadSbbsList(WriteSbbsList(boards), back, notes, error)) << error;
    ExpectBoards(back, {{"HARBOR LIGHT", "harborlight.example.net:2323", "https://harborlight.example.net/",
                         "Kay Morgan", "PORTLAND, OR"},
                        {"NIGHT OWL", "ssh://nightowl.example.com:22", "", "Lee Park", "TORONTO"},
                        {"SIX", "rlogin://[2001:db8::5]:513", "", "=cmd|' /C calc'!A0", ""}});
    EXPECT_EQ(back[0].description, "Files\nDoors");
    EXPECT_EQ(back[0].phone, "503-555-0142");

    const std::string csv = WriteDirectoryCsv(boards);
    // A spreadsheet takes a cell starting with = for a formula; the apostrophe in front makes it
    // text. The reader has to take it off again, as the sysop of SIX is expected back without it.
    EXPECT_NE(csv.find("'=cmd|' /C calc'!A0"), std::string::npos) << "no cell starts a formula";
    ASSERT_TRUE(ReadDirectoryCsv(csv, back, notes, error)) << error;
    ExpectBoards(back, {{"HARBOR LIGHT", "harborlight.example.net:2323", "https://harborlight.example.net/",
                         "Kay Morgan", "PORTLAND, OR"},
                        {"NIGHT OWL", "ssh://nightowl.example.com:22", "", "Lee Park", "TORONTO"},
                        {"SIX", "rlogin://[2001:db8::5]:513", "", "=cmd|' /C calc'!A0", ""}});
    EXPECT_EQ(back[2].description, "+1");

    // This format carries name, address and description, so web, sysop and location come back
    // empty. The line break in a description turns into a space: "Files\nDoors" gives "Files
    // Doors".
    ASSERT_TRUE(ReadSyncTermList(WriteSyncTermList(boards), back, notes, error)) << error;
    ExpectBoards(back, {{"HARBOR LIGHT", "harborlight.example.net:2323", "", "", ""},
                        {"NIGHT OWL", "ssh://nightowl.example.com:22", "", "", ""},
                        {"SIX", "rlogin://[2001:db8::5]:513", "", "", ""}});
    EXPECT_EQ(back[0].description, "Files Doors");
}

TEST(BoardLists, LocationsSplitOnlyAtATwoLetterState)
{
    // The part after the last comma counts as a state if it has two letters: "Dayton, OH" splits,
    // while "Toronto, Ontario, Canada" ends in "Canada" and stays whole as the city. Outer spaces
    // go, and an empty location gives two empty parts.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Dayton, OH", "Dayton", "OH"},
        {"Toronto, Ontario, Canada", "Toronto, Ontario, Canada", ""},
        {"  Berlin ", "Berlin", ""},
        {"Halifax, NS", "Halifax", "NS"},
        {"", "", ""},
    };
    for (const auto& [location, city, state] : cases) {
        std::string c, s;
        SplitLocation(location, c, s);
        EXPECT_EQ(c, city) << location;
        EXPECT_EQ(s, state) << location;
    }
}

} // namespace
