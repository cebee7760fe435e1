// The drop-file readers against small drop files: what lands in DoorSession
// for each kind, the quirks of the boards that write them, and the start-up
// messages of every failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "door/dropfiles.h"
#include "door/session.h"
#include "platform/exitchain.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "tests/unit/platform/test_support.h"

namespace fs = std::filesystem;

namespace {

// A halt outside a death test would end the whole run with exit code 0 and
// look like success.
bool insideTest = false;
// Set only in the children of death tests. Setting it in the test process would switch the guard
// off for the tests that follow.
bool haltExpected = false;
// Uses _exit so that the process stops at once with code 3, without going through further exit
// handlers that could change the code. Outside SetUp and TearDown insideTest is false, and the
// normal end of the run passes.
void RefuseUnexpectedHalt()
{
    if (insideTest && !haltExpected) {
        std::fputs("a reader ended the door outside a death test\n", stderr);
        _exit(3);
    }
}
// The comma expression registers the guard while statics are initialised, before any test runs;
// the constant exists only to have an initialiser.
[[maybe_unused]] const bool guardInstalled = (ExitProcAdd(RefuseUnexpectedHalt), true);

// In a death test's child: what the local screen shows when the door ends,
// as "[beeps=N][row 1][row 2]..." for the rows that hold something.
uint32_t beepsBefore = 0;
// Beeps are counted from beepsBefore, so those made earlier in the process do not show. The text
// goes out in a single write to the descriptor and needs no stream flushed while the door is
// ending.
void DumpScreen()
{
    std::string dump = "[beeps=" + std::to_string(ScreenBeeps - beepsBefore) + "]";
    for (int row = 0; row < ScreenRows; ++row) {
        std::string text;
        for (int col = 0; col < ScreenCols; ++col) text += static_cast<char>(ScreenCells[row][col].ch);
        // For a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is
        // erased and then left out of the dump.
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) dump += "[" + text + "]";
    }
    dump += "\n";
    ssize_t ignored = write(STDERR_FILENO, dump.data(), dump.size());
    (void)ignored;
}

// Call this in the child, before the reader. The child can inherit rows and beeps from the test
// process, so the screen is cleared and the beep count noted; otherwise old text could stand
// between the beeps and the message that ShowsMessage looks for.
void ExpectHaltInChild()
{
    haltExpected = true;
    ScreenReset();
    beepsBefore = ScreenBeeps;
    ExitProcAdd(DumpScreen);
}

// Matches when the child's standard error holds the text.
class HoldsText : public ::testing::MatcherInterface<const std::string&> {
public:
    explicit HoldsText(std::string text) : text_(std::move(text)) {}
    // A plain substring search. EXPECT_EXIT would treat a bare string as a regular expression, and
    // the brackets, dots and backslashes in these messages and paths would then have a meaning of
    // their own.
    bool MatchAndExplain(const std::string& output, ::testing::MatchResultListener*) const override
    {
        return output.find(text_) != std::string::npos;
    }
    void DescribeTo(std::ostream* os) const override { *os << "holds " << text_; }

private:
    std::string text_;
};

::testing::Matcher<const std::string&> Holds(const std::string& text)
{
    // MakeMatcher takes ownership of the new object, so nothing here deletes it.
    return ::testing::MakeMatcher(new HoldsText(text));
}

// The message as the local screen shows it: two bells, then the line.
::testing::Matcher<const std::string&> ShowsMessage(const std::string& line)
{
    // The text starts at the beep count and ends at the closing bracket. The message must
    // therefore be the first row that holds anything and must fill its row exactly, with nothing
    // before or after it.
    return Holds("[beeps=2][" + line + "]");
}

// In a test's child: descriptors made sockets, as a board hands one over.
void HandOverSockets(std::initializer_list<int> fds)
{
    // One end of the pair is copied onto every requested number, so all of them pass as open
    // sockets. A failure exits with 5, which no test here expects.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::exit(5);
    for (int fd : fds)
        if (dup2(pair[0], fd) < 0) std::exit(5);
}

// The reader ends the door, in a death test's child, with the message on
// the local screen.
void ExpectStop(void (*reader)(), const std::string& line, const std::string& context = "")
{
    // The statement has to end the child itself: if the reader returns, the death test fails. The
    // exit code is 0 for every halt, so only the message tells one failure from another.
    EXPECT_EXIT(
        {
            ExpectHaltInChild();
            reader();
        },
        ::testing::ExitedWithCode(0), ShowsMessage(line))
        << context;
}

std::string FixtureText(const std::string& name)
{
    // Starts from the path of this source file: two levels up from tests/unit/door is tests, and
    // the fixtures lie below that. The path the compiler was given must therefore still resolve
    // when the test runs.
    fs::path path = fs::path(__FILE__).parent_path() / ".." / ".." / "fixtures" / "dropfiles" / name;
    return ReadFileBytes(path.string());
}

// Splits at LF only, so a CR in a fixture would stay at the end of its line and be doubled by
// JoinLines. A final LF adds no empty line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

enum class Ends { CrLf, Lf, Cr, Mixed };

std::string JoinLines(const std::vector<std::string>& lines, Ends ends)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        switch (ends) {
        case Ends::CrLf: text += "\r\n"; break;
        case Ends::Lf: text += "\n"; break;
        case Ends::Cr: text += "\r"; break;
        case Ends::Mixed: text += i % 2 ? "\n" : "\r\n"; break;
        }
    }
    return text;
}

// A line number and the text it gets; line 0 cuts the file after that many
// lines, given as the text.
using Edits = std::vector<std::pair<int, std::string>>;

std::string EditedFixture(const std::string& fixture, const Edits& edits, Ends ends = Ends::CrLf)
{
    std::vector<std::string> lines = SplitLines(FixtureText(fixture));
    for (const auto& [number, text] : edits) {
        if (number == 0)
            lines.resize(std::stoul(text));
        else
            lines.at(number - 1) = text;
    }
    return JoinLines(lines, ends);
}

// Numbers and flags are turned into decimal text, so one string comparison serves every field, and
// a flag reads as 1 or 0. A field name missing from this list gives a marker text that fails the
// comparison instead of being passed over.
std::string FieldText(const DoorSessionRecord& s, const std::string& field)
{
    if (field == "UserName") return s.UserName;
    if (field == "Alias") return s.Alias;
    if (field == "City") return s.City;
    if (field == "Phone") return s.Phone;
    if (field == "AnsiGraphics") return std::to_string(s.AnsiGraphics);
    if (field == "SecurityLevel") return std::to_string(s.SecurityLevel);
    if (field == "BaudRate") return std::to_string(s.BaudRate);
    if (field == "TimeLimit") return std::to_string(s.TimeLimit);
    if (field == "ErrorCorrecting") return std::to_string(s.ErrorCorrecting);
    if (field == "NodeNumber") return std::to_string(s.NodeNumber);
    if (field == "ComPort") return std::to_string(s.ComPort);
    return "<no field " + field + ">";
}

// Checks "Field=value;Field=value" against DoorSession.
void ExpectFields(const std::string& expected, const std::string& context)
{
    // Pairs are split at semicolons and then at the first equals sign, so a value may hold commas
    // or blanks but no semicolon. "Alias=" checks for an empty text. Fields that are not named are
    // not checked.
    std::istringstream pairs(expected);
    std::string pair;
    while (std::getline(pairs, pair, ';')) {
        size_t equals = pair.find('=');
        std::string field = pair.substr(0, equals);
        EXPECT_EQ(FieldText(DoorSession, field), pair.substr(equals + 1)) << context << ": " << field;
    }
}

class DropFiles : public ::testing::Test {
public:
    // Ends in a slash, so file names are appended directly, and so that it can serve as DropPath
    // as it stands.
    std::string dir;

    void SetUp() override
    {
        ASSERT_TRUE(MakeScratchDir("df", dir));
        dir += "/";
        Fresh();
        // Set last, so the guard is armed only once the directory and the session record are
        // ready.
        insideTest = true;
    }
    void TearDown() override
    {
        insideTest = false;
        EXPECT_TRUE(RemoveScratchDir(dir));
    }

    // Starts a case over in the same test. The directory is emptied because a file left from the
    // case before could be picked up, and the new record drops old field values that might hide a
    // reader leaving a field unset.
    void Fresh(int32_t lockedBaud = 0)
    {
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        DoorSession = DoorSessionRecord{};
        DoorSession.DropPath = dir;
        DoorSession.LockedBaud = lockedBaud;
    }

    void Put(const std::string& name, const std::string& bytes, mode_t mode = 0644)
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the mode changes. Setting the mode first could make a read-only file impossible
        // to write.
        std::ofstream(dir + name, std::ios::binary) << bytes;
        chmod((dir + name).c_str(), mode);
    }

    // Messages show the path in capitals, whatever the case of the directory on disk.
    std::string Shown() const { return UpperText(dir); }

    // The start-up messages for a drop file that is missing or will not read.
    std::string NotFound(const std::string& file) const { return "\xfe ERROR: " + Shown() + file + " not found!"; }
    std::string ReadError(const std::string& file) const
    {
        return "\xfe ERROR reading from file: " + Shown() + file + "!";
    }
};

struct ReadCase {
    const char* name;
    Edits edits;
    // Points to text the caller owns. The long-name case passes c_str() of a temporary string,
    // which lives until the RunCases call that contains it has returned; a table stored in a
    // variable first would be left with a dangling pointer.
    const char* expect;
    // Handed to Fresh before the reader runs, because the locked speed is an input to the reader,
    // not one of its results.
    int32_t lockedBaud = 0;
};

// Each case: the fixture with its edits, written with CR LF, then read.
void RunCases(DropFiles& test, const char* fileName, const char* fixture, void (*reader)(),
              const std::vector<ReadCase>& cases)
{
    // The readers run in the test process itself, so an unexpected halt is caught by the guard and
    // ends the run with code 3.
    for (const ReadCase& c : cases) {
        test.Fresh(c.lockedBaud);
        std::ofstream(test.dir + fileName, std::ios::binary) << EditedFixture(fixture, c.edits);
        reader();
        ExpectFields(c.expect, c.name);
    }
}

// The reader stops with "not found" without the file, and with the read
// error for each broken copy of the fixture, written under fileName.
void ExpectFailures(DropFiles& test, const char* fileName, const char* fixture, void (*reader)(),
                    const std::vector<std::pair<const char*, Edits>>& broken)
{
    // The message names the file in capitals even when the test writes it in small letters.
    const std::string shown = UpperText(fileName);
    // Relies on a directory that is still empty, so this must run before any file is put there.
    ExpectStop(reader, test.NotFound(shown));
    for (const auto& [name, edits] : broken) {
        test.Fresh();
        test.Put(fileName, EditedFixture(fixture, edits));
        ExpectStop(reader, test.ReadError(shown), name);
    }
}

// ---------------------------------------------------------------------------

TEST_F(DropFiles, DoorSysLines)
{
    RunCases(*this, "DOOR.SYS", "door.sys", ReadDoorSys,
             {
                 {"as written",
                  {},
                  "ComPort=1;BaudRate=38400;NodeNumber=3;UserName=John Doe;City=Springfield, IL;"
                  "Phone=217-555-0100;SecurityLevel=100;TimeLimit=45;AnsiGraphics=1;Alias=Jdoe;"
                  "ErrorCorrecting=1"},
                 {"COM0: is local whatever line 2 says",
                  {{1, "COM0:"}, {2, "not a number"}},
                  "ComPort=0;BaudRate=0;NodeNumber=3;SecurityLevel=100"},
                 {"COM0: with an empty line 2: no shift", {{1, "COM0:"}, {2, ""}}, "ComPort=0;BaudRate=0;NodeNumber=3"},
                 {"COM2 without colon", {{1, "COM2"}}, "ComPort=2;BaudRate=38400"},
                 {"three characters give port 0", {{1, "COM"}}, "ComPort=0;BaudRate=0"},
                 {"a letter in the fourth place gives 0", {{1, "COMX:"}}, "ComPort=0;BaudRate=0"},
                 {"speed with blanks around", {{2, "  19200  "}}, "BaudRate=19200"},
                 {"NG", {{20, "NG"}}, "AnsiGraphics=0"},
                 {"gr", {{20, "gr"}}, "AnsiGraphics=0"},
                 {"GR and a blank", {{20, "GR "}}, "AnsiGraphics=0"},
                 {"7E", {{20, "7E"}}, "AnsiGraphics=0"},
                 {"error correcting N leaves false", {{38, "N"}}, "ErrorCorrecting=0"},
                 // Line 15 empty: each later line is read one line further on.
                 {"empty line 15 shifts the later lines",
                  {{15, ""}, {16, "12"}, {20, "30"}, {21, "GR"}},
                  "SecurityLevel=12;TimeLimit=30;AnsiGraphics=1;Alias=23:00;ErrorCorrecting=0"},
                 {"hex security level", {{15, "$64"}}, "SecurityLevel=100"},
                 {"negative time", {{19, "-5"}}, "TimeLimit=-5"},
                 {"file ends after line 12",
                  {{0, "12"}},
                  "Phone=217-555-0100;SecurityLevel=0;TimeLimit=0;AnsiGraphics=0;Alias=;"
                  "ErrorCorrecting=0"},
                 {"long name cut at 255",
                  {{10, std::string(300, 'N')}},
                  std::string("UserName=" + std::string(255, 'N') + ";City=Springfield, IL").c_str()},
                 {"UTF-8 name shown in code page 437",
                  {{10, "J\xC3\xBCrgen M\xC3\xBCller"}, {36, "\xC3\x85sa"}},
                  "UserName=J\x81rgen M\x81ller;Alias=\x8Fsa"},
             });
}

TEST_F(DropFiles, DoorSysEmptyFile)
{
    // An empty file is no failure: missing lines read as empty text and 0, and the reader returns.
    Put("DOOR.SYS", "");
    ReadDoorSys();
    ExpectFields("ComPort=0;BaudRate=0;NodeNumber=0;UserName=;SecurityLevel=0;TimeLimit=0;"
                 "AnsiGraphics=0;ErrorCorrecting=0",
                 "empty");
}

// The same file with every kind of line end, and ended by Ctrl-Z with junk behind.
TEST_F(DropFiles, LineEndsAndEndOfFile)
{
    // One expected result for all four variants: the kind of line end must make no difference to
    // any field.
    const char* expect = "ComPort=1;BaudRate=38400;NodeNumber=3;UserName=John Doe;"
                         "SecurityLevel=100;TimeLimit=45;AnsiGraphics=1;Alias=Jdoe;ErrorCorrecting=1";
    const std::pair<const char*, Ends> variants[] = {
        {"CR LF", Ends::CrLf}, {"LF", Ends::Lf}, {"CR", Ends::Cr}, {"mixed", Ends::Mixed}};
    for (const auto& [name, ends] : variants) {
        Fresh();
        Put("DOOR.SYS", EditedFixture("door.sys", {}, ends));
        ReadDoorSys();
        ExpectFields(expect, name);
    }
    Fresh();
    Put("DOOR.SYS", EditedFixture("door.sys", {{0, "20"}}) + "\x1a" + "Alias\r\nY\r\n");
    ReadDoorSys();
    ExpectFields("AnsiGraphics=1;Alias=;ErrorCorrecting=0", "Ctrl-Z");
}

TEST_F(DropFiles, NamesFoundWhateverTheirCase)
{
    const std::pair<const char*, void (*)()> files[] = {
        {"door.sys", ReadDoorSys},         {"Door.Sys", ReadDoorSys},       {"DORINFO1.DEF", ReadDorinfo},
        {"CallInfo.bbs", ReadCallinfoBbs}, {"SFDOORS.DAT", ReadSfdoorsDat}, {"chain.txt", ReadChainTxt},
        {"tribbs.sys", ReadTribbsSys},
    };
    const std::pair<const char*, const char*> fixtures[] = {
        {"door.sys", "door.sys"},         {"Door.Sys", "door.sys"},       {"DORINFO1.DEF", "dorinfo1.def"},
        {"CallInfo.bbs", "callinfo.bbs"}, {"SFDOORS.DAT", "sfdoors.dat"}, {"chain.txt", "chain.txt"},
        {"tribbs.sys", "tribbs.sys"},
    };
    // The two tables run in parallel: entry i of one gives the name on disk and the reader, entry
    // i of the other the fixture. Keep them in the same order.
    for (size_t i = 0; i < std::size(files); ++i) {
        Fresh();
        Put(files[i].first, EditedFixture(fixtures[i].second, {}, Ends::Lf));
        files[i].second();
        // The level is 100 in each fixture used here, and Fresh resets the record, so this one
        // field shows that the file was found and read.
        EXPECT_EQ(DoorSession.SecurityLevel, 100) << files[i].first;
    }
    // A DOS drop path with a drive letter and backslashes.
    Fresh();
    Put("door.sys", EditedFixture("door.sys", {}));
    // The scratch path with C: put in front and its slashes turned round. The reader can find the
    // file only by dropping the drive letter and turning the backslashes back.
    std::string dosPath = "C:" + dir;
    for (char& c : dosPath)
        if (c == '/') c = '\\';
    DoorSession.DropPath = dosPath;
    ReadDoorSys();
    EXPECT_EQ(DoorSession.UserName, "John Doe");
}

TEST_F(DropFiles, DoorSysFailures)
{
    const std::string missing = NotFound("DOOR.SYS");
    // DOOR.SYS has its own wording for bad contents, without the exclamation mark, so this test
    // cannot use ExpectFailures.
    const std::string unreadable = "\xfe ERROR: Could not read from file: " + Shown() + "DOOR.SYS";
    ExpectStop(ReadDoorSys, missing);

    Put("DOOR.SYS", EditedFixture("door.sys", {}), 0444);
    // A file that exists but may not be written gives the same message as one that is missing.
    ExpectStop(ReadDoorSys, missing, "read-only");

    const std::pair<const char*, Edits> broken[] = {
        // Line 15 empty: the level comes from line 16, and GR then lands in
        // the time limit.
        {"empty line 15 shifts", {{15, ""}}},           {"word for a number", {{4, "three"}}},
        {"16-bit level out of range", {{15, "40000"}}}, {"32-bit speed out of range", {{2, "99999999999"}}},
        {"digits then letters", {{19, "45min"}}},
    };
    // 40000 is above the 16-bit limit of 32767 and 99999999999 above the 32-bit limit of
    // 2147483647. Both must stop the door rather than wrap round to some other number. "45min"
    // shows that a number may not be followed by letters.
    for (const auto& [name, edits] : broken) {
        Fresh();
        Put("DOOR.SYS", EditedFixture("door.sys", edits));
        ExpectStop(ReadDoorSys, unreadable, name);
    }

    // The path in the message is the drop path as written, in capitals.
    Fresh();
    // Nothing exists under this path. The test is about the message, which keeps the drive letter
    // and backslashes as given and changes only the case.
    DoorSession.DropPath = "c:\\bbs\\";
    ExpectStop(ReadDoorSys, "\xfe ERROR: C:\\BBS\\DOOR.SYS not found!");
}

// ---------------------------------------------------------------------------

TEST_F(DropFiles, DorinfoLines)
{
    RunCases(*this, "DORINFO1.DEF", "dorinfo1.def", ReadDorinfo,
             {
                 {"as written",
                  {},
                  "ComPort=2;BaudRate=2400;UserName=JOHN DOE;Alias=JOHN DOE;City=SPRINGFIELD, IL;"
                  "AnsiGraphics=1;SecurityLevel=100;TimeLimit=45;NodeNumber=1"},
                 {"local", {{4, "COM0"}, {5, "0 BAUD,N,8,1"}}, "ComPort=0;BaudRate=0"},
                 {"2 for ANSI", {{10, "2"}}, "AnsiGraphics=1"},
                 {"0 for none", {{10, "0"}}, "AnsiGraphics=0"},
                 {"1 and a blank", {{10, "1 "}}, "AnsiGraphics=0"},
                 {"one-word name leaves an empty last name", {{7, "Sam"}, {8, ""}}, "UserName=Sam ;Alias=Sam "},
                 // Line 11 empty: the level comes from line 12, the time from line 13.
                 {"empty level line shifts", {{11, ""}}, "SecurityLevel=45;TimeLimit=-1"},
                 {"UTF-8 names",
                  {{7, "J\xC3\xB6rg"},
                   {8, "N\xC3\xA4"
                       "f"}},
                  "UserName=J\x94rg N\x84"
                  "f"},
             });
}

TEST_F(DropFiles, DorinfoOfAnotherNode)
{
    // Only the file of node 3 in the node's path: it is read.
    Put("DORINFO3.DEF", EditedFixture("dorinfo1.def", {{12, "33"}}));
    ReadDorinfo();
    EXPECT_EQ(DoorSession.TimeLimit, 33);

    // Lower case, and a letter for a node above 10.
    Fresh();
    Put("dorinfob.def", EditedFixture("dorinfo1.def", {{12, "12"}}, Ends::Lf));
    ReadDorinfo();
    EXPECT_EQ(DoorSession.TimeLimit, 12);

    // DORINFO1.DEF comes first when it is there.
    Fresh();
    Put("DORINFO1.DEF", EditedFixture("dorinfo1.def", {{12, "11"}}));
    Put("DORINFO2.DEF", EditedFixture("dorinfo1.def", {{12, "22"}}));
    // With 11 in the first file and 22 in the second, the result 11 shows that DORINFO1.DEF wins
    // and the other file does not make the choice unclear.
    ReadDorinfo();
    EXPECT_EQ(DoorSession.TimeLimit, 11);

    // Two other nodes' files: which one is meant cannot be told.
    Fresh();
    Put("DORINFO2.DEF", EditedFixture("dorinfo1.def", {}));
    Put("DORINFO3.DEF", EditedFixture("dorinfo1.def", {}));
    // When the choice is unclear the message falls back to DORINFO1.DEF and names neither of the
    // files that are there.
    ExpectStop(ReadDorinfo, NotFound("DORINFO1.DEF"));

    // The node's file is named in its messages.
    Fresh();
    Put("DORINFO3.DEF", EditedFixture("dorinfo1.def", {}), 0444);
    // The file is chosen before it is opened, so the message about the read-only file carries its
    // own number and not DORINFO1.DEF.
    ExpectStop(ReadDorinfo, NotFound("DORINFO3.DEF"));
    Fresh();
    Put("DORINFO3.DEF", EditedFixture("dorinfo1.def", {{11, "high"}}));
    ExpectStop(ReadDorinfo, ReadError("DORINFO3.DEF"));
}

TEST_F(DropFiles, DorinfoFailures)
{
    ExpectFailures(*this, "DORINFO1.DEF", "dorinfo1.def", ReadDorinfo, {{"speed", {{5, "FAST BAUD,N,8,1"}}}});
}

// ---------------------------------------------------------------------------

TEST_F(DropFiles, CallinfoLines)
{
    RunCases(*this, "CALLINFO.BBS", "callinfo.bbs", ReadCallinfoBbs,
             {
                 {"as written",
                  {},
                  "UserName=John Doe;Alias=John Doe;BaudRate=9600;City=Springfield, IL;"
                  "SecurityLevel=100;TimeLimit=45;AnsiGraphics=1;Phone=217-555-0100;ComPort=1;"
                  "ErrorCorrecting=0;NodeNumber=3"},
                 {"code 0", {{2, "0"}}, "BaudRate=2400"},
                 {"code 1", {{2, "1"}}, "BaudRate=300"},
                 {"code 2", {{2, "2"}}, "BaudRate=1200"},
                 {"code 4", {{2, "4"}}, "BaudRate=19200"},
                 {"code 5 is local", {{2, "5"}}, "BaudRate=0"},
                 {"code 6 is 38400", {{2, "6"}}, "BaudRate=38400"},
                 {"code 7 on a port", {{2, "7"}}, "BaudRate=38400;ComPort=1"},
                 {"code 7 on a port with a locked speed", {{2, "7"}}, "BaudRate=57600", 57600},
                 {"code 7 without a port stays local", {{2, "7"}, {29, "COM0"}}, "BaudRate=0;ComPort=0"},
                 {"code 99 on a port", {{2, "99"}}, "BaudRate=38400"},
                 {"a word counts as code 0", {{2, "fast"}}, "BaudRate=2400"},
                 {"a trailing blank counts as code 0", {{2, "3 "}}, "BaudRate=2400"},
                 {"a leading blank is fine", {{2, " 3"}}, "BaudRate=9600"},
                 {"MONO", {{6, "MONO"}}, "AnsiGraphics=0"},
                 {"any other connection text", {{33, "MNP/V.42bis"}}, "ErrorCorrecting=1"},
                 {"an empty connection line", {{33, ""}}, "ErrorCorrecting=1"},
                 {"COM1: on line 29", {{29, "COM1:"}}, "ComPort=1"},
                 {"file ends before the node", {{0, "34"}}, "NodeNumber=0;ErrorCorrecting=0"},
             });
}

TEST_F(DropFiles, CallinfoFailures)
{
    // The level is written with the letter O between its digits. Unlike the speed code, a level
    // that does not parse stops the door.
    ExpectFailures(*this, "callinfo.bbs", "callinfo.bbs", ReadCallinfoBbs, {{"level", {{4, "1O0"}}}});
}

// ---------------------------------------------------------------------------

TEST_F(DropFiles, SfdoorsLines)
{
    // The flags are compared exactly: "true" in small letters counts as false, just like FALSE.
    RunCases(*this, "SFDOORS.DAT", "sfdoors.dat", ReadSfdoorsDat,
             {
                 {"as written",
                  {},
                  "UserName=John Doe;Alias=John Doe;BaudRate=38400;ComPort=1;TimeLimit=45;"
                  "AnsiGraphics=1;SecurityLevel=100;ErrorCorrecting=1;NodeNumber=3"},
                 {"FALSE", {{10, "FALSE"}, {21, "FALSE"}}, "AnsiGraphics=0;ErrorCorrecting=0"},
                 {"true in small letters", {{10, "true"}, {21, "true"}}, "AnsiGraphics=0;ErrorCorrecting=0"},
                 {"local", {{5, "0"}, {6, "0"}}, "BaudRate=0;ComPort=0"},
             });
}

TEST_F(DropFiles, SfdoorsFailures)
{
    // The port here is a plain number, so the "COM1" that other drop files use is an error.
    ExpectFailures(*this, "SFDOORS.DAT", "sfdoors.dat", ReadSfdoorsDat, {{"port", {{6, "COM1"}}}});
}

// ---------------------------------------------------------------------------

TEST_F(DropFiles, ChainLines)
{
    RunCases(*this, "CHAIN.TXT", "chain.txt", ReadChainTxt,
             {
                 {"as written, seconds with a fraction",
                  {},
                  "Alias=JDOE;UserName=John Doe;SecurityLevel=100;AnsiGraphics=1;TimeLimit=45;"
                  "BaudRate=2400;ComPort=1"},
                 {"one second short of an hour", {{16, "3599"}}, "TimeLimit=59"},
                 {"a full hour", {{16, "3600"}}, "TimeLimit=60"},
                 {"fraction dropped", {{16, "3599.99"}}, "TimeLimit=59"},
                 {"a dot without digits", {{16, "3600."}}, "TimeLimit=60"},
                 {"a day of seconds", {{16, "86400"}}, "TimeLimit=1440"},
                 {"more than 16-bit minutes", {{16, "2147483647"}}, "TimeLimit=32767"},
                 {"negative seconds", {{16, "-90"}}, "TimeLimit=-1"},
                 {"local logon writes KB", {{20, "KB"}, {21, "1"}}, "BaudRate=0;ComPort=0"},
                 {"any word is a local logon", {{20, "Local"}}, "BaudRate=0;ComPort=0"},
                 {"ANSI 0", {{14, "0"}}, "AnsiGraphics=0"},
             });
}

TEST_F(DropFiles, ChainFailures)
{
    // A fraction is allowed only as digits after a decimal whole number. $E10 is 3600 in
    // hexadecimal, yet with a fraction behind it the line is refused. "2400bps" starts with a
    // digit, so it is taken as a damaged number and not as the word for a local logon.
    ExpectFailures(*this, "CHAIN.TXT", "chain.txt", ReadChainTxt,
                   {
                       {"letters in the fraction", {{16, "3600.0x"}}},
                       {"two dots", {{16, "36.00.00"}}},
                       {"fraction without a whole part", {{16, ".50"}}},
                       {"hex with a fraction", {{16, "$E10.00"}}},
                       {"a speed that starts with digits", {{20, "2400bps"}}},
                       {"a word for the port", {{21, "COM1"}}},
                   });
}

// ---------------------------------------------------------------------------

TEST_F(DropFiles, TribbsLines)
{
    RunCases(*this, "TRIBBS.SYS", "tribbs.sys", ReadTribbsSys,
             {
                 {"as written",
                  {},
                  "UserName=John Doe;SecurityLevel=100;AnsiGraphics=1;TimeLimit=45;NodeNumber=3;"
                  "ComPort=1;BaudRate=38400;ErrorCorrecting=1;Alias=Jdoe"},
                 {"no ANSI, no error correction", {{6, "N"}, {16, "N"}}, "AnsiGraphics=0;ErrorCorrecting=0"},
                 {"file ends before the alias", {{0, "18"}}, "Alias=;BaudRate=38400"},
             });
}

TEST_F(DropFiles, TribbsFailures)
{
    // The speed must stand alone on its line. The settings after the comma, which DORINFO1.DEF may
    // have, are an error here.
    ExpectFailures(*this, "TRIBBS.SYS", "tribbs.sys", ReadTribbsSys, {{"speed", {{13, "9600,N,8,1"}}}});
}

// ---------------------------------------------------------------------------

// DOOR32.SYS binds COM1, so each case runs in a child: the bindings and the
// current directory of one case do not reach the next. The child reports
// the fields and COM1's line.
std::string FieldsAndLine(const std::string& expected)
{
    // Only the field names and their order are taken from the expected text; the values come from
    // DoorSession, or from LineTarget for COM1. The child's line therefore equals the expected one
    // only if every value matches.
    std::string shown = "[";
    std::istringstream pairs(expected);
    std::string pair;
    while (std::getline(pairs, pair, ';')) {
        std::string field = pair.substr(0, pair.find('='));
        shown += field + "=" + (field == "COM1" ? LineTarget(1) : FieldText(DoorSession, field)) + ";";
    }
    return shown + "]";
}

std::string FieldsAndLineOf(const std::string& expected)
{
    // Adds the brackets and the last semicolon, which FieldsAndLine writes after every pair. The
    // brackets anchor the match at both ends, so "ComPort=1" cannot match the start of a longer
    // value.
    return "[" + expected + ";]";
}

TEST_F(DropFiles, Door32Lines)
{
    const ReadCase cases[] = {
        {"telnet",
         {},
         "ComPort=1;BaudRate=57600;UserName=John Doe;Alias=Jdoe;SecurityLevel=100;"
         "TimeLimit=45;AnsiGraphics=1;NodeNumber=3;COM1=telnet:fd:5"},
        {"serial", {{1, "1"}, {2, "7"}, {3, "19200"}}, "ComPort=1;BaudRate=19200;COM1=fd:7"},
        {"handed over on standard I/O", {{2, "0"}}, "ComPort=1;COM1=stdio"},
        {"no handle", {{2, "-1"}}, "ComPort=1;COM1=stdio"},
        {"local", {{1, "0"}, {2, "0"}}, "ComPort=0;BaudRate=0;UserName=John Doe;COM1=/dev/ttyS0"},
        {"a line without a speed is still remote", {{3, "0"}}, "ComPort=1;BaudRate=38400"},
        {"ASCII", {{10, "0"}}, "AnsiGraphics=0"},
        {"AVATAR", {{10, "2"}}, "AnsiGraphics=1"},
        {"RIP", {{10, "3"}}, "AnsiGraphics=1"},
        {"MAX", {{10, "4"}}, "AnsiGraphics=1"},
        {"WWIV writes seconds left", {{4, "WWIV 5.9.0.3"}, {9, "15120"}}, "TimeLimit=252"},
        {"WWIV without its version", {{4, "WWIV"}, {9, "3600"}}, "TimeLimit=60"},
        {"WWIV's unlimited time is the longest the door holds",
         {{4, "WWIV 5.9"}, {9, "2147483647"}},
         "TimeLimit=32767"},
        {"another board's name that starts so", {{4, "WWIVNET"}, {9, "45"}}, "TimeLimit=45"},
        {"short file: the rest reads as empty and 0",
         {{0, "6"}},
         "ComPort=1;UserName=John Doe;Alias=;SecurityLevel=0;TimeLimit=0;AnsiGraphics=0;NodeNumber=0"},
    };
    for (const ReadCase& c : cases) {
        Fresh();
        Put("Door32.Sys", EditedFixture("door32.sys", c.edits));
        // haltExpected keeps the guard from stepping in when the child ends. A reader that halts
        // would also exit with 0, but the bracketed fields would then never be printed, and the
        // match fails.
        EXPECT_EXIT(
            {
                haltExpected = true;
                HandOverSockets({5, 7});
                ReadDoor32Sys();
                std::cerr << FieldsAndLine(c.expect) << std::endl;
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), Holds(FieldsAndLineOf(c.expect)))
            << c.name;
    }

    // The sysop's PORTS.CFG binding of COM1 stays.
    Fresh();
    Put("DOOR32.SYS", EditedFixture("door32.sys", {}));
    // The file is looked for in the current directory, so the child changes to the scratch
    // directory first. Doing that in the child leaves the test process where it was.
    Put("PORTS.CFG", "COM1=/dev/ttyUSB0\r\n");
    EXPECT_EXIT(
        {
            haltExpected = true;
            if (chdir(dir.c_str()) != 0) std::exit(5);
            ReadDoor32Sys();
            std::cerr << FieldsAndLine("ComPort=1;COM1=") << std::endl;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), Holds("[ComPort=1;COM1=/dev/ttyUSB0;]"));

    // A telnet connection on standard I/O, as a board that execs the door on
    // the accepted socket leaves it.
    Fresh();
    Put("DOOR32.SYS", EditedFixture("door32.sys", {{2, "0"}}));
    // Binding to port 0 lets the system choose a free one, and getsockname reads it back for the
    // caller. The connect succeeds before accept is called because the listen queue completes it,
    // so one thread can play both sides. With a network socket on standard input the line becomes
    // telnet:stdio, not the plain stdio of the earlier case.
    EXPECT_EXIT(
        {
            haltExpected = true;
            int listener = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 1) != 0 ||
                getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
                std::exit(5);
            int caller = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(caller, reinterpret_cast<sockaddr*>(&addr), len) != 0) std::exit(6);
            dup2(accept(listener, nullptr, nullptr), STDIN_FILENO);
            ReadDoor32Sys();
            std::cerr << FieldsAndLine("COM1=") << std::endl;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), Holds("[COM1=telnet:stdio;]"));

    // COM1=raw:dropfile: the handle the file names, as plain bytes, also
    // when the file says telnet or local.
    const ReadCase named[] = {
        {"telnet handle", {}, "ComPort=1;COM1=raw:fd:5"},
        {"serial handle", {{1, "1"}}, "ComPort=1;COM1=raw:fd:5"},
        {"standard I/O", {{2, "-1"}}, "ComPort=1;COM1=stdio"},
        {"local, as WWIV writes it", {{1, "0"}, {2, "5"}}, "ComPort=0;COM1=raw:fd:5"},
    };
    // In the local case the binding and the session part ways: COM1 is bound to handle 5 while
    // ComPort stays 0.
    for (const ReadCase& c : named) {
        Fresh();
        Put("DOOR32.SYS", EditedFixture("door32.sys", c.edits));
        Put("PORTS.CFG", "COM1=raw:dropfile\r\n");
        EXPECT_EXIT(
            {
                haltExpected = true;
                if (chdir(dir.c_str()) != 0) std::exit(5);
                HandOverSockets({5});
                ReadDoor32Sys();
                std::cerr << FieldsAndLine(c.expect) << std::endl;
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), Holds(FieldsAndLineOf(c.expect)))
            << c.name;
    }

    // WWIV says local for every caller but names the caller's socket, whose
    // number no PORTS.CFG line can know; its own console logon has none.
    const ReadCase wwiv[] = {
        {"a caller on WWIV", {{1, "0"}, {2, "5"}, {4, "WWIV 5.9.0.3"}}, "ComPort=1;BaudRate=57600;COM1=fd:5"},
        {"WWIV's local logon", {{1, "0"}, {2, "0"}, {4, "WWIV 5.9.0.3"}}, "ComPort=0"},
        {"another board that says local", {{1, "0"}, {2, "5"}}, "ComPort=0"},
    };
    for (const ReadCase& c : wwiv) {
        Fresh();
        Put("DOOR32.SYS", EditedFixture("door32.sys", c.edits));
        EXPECT_EXIT(
            {
                haltExpected = true;
                if (chdir(dir.c_str()) != 0) std::exit(5);
                HandOverSockets({5});
                ReadDoor32Sys();
                std::cerr << FieldsAndLine(c.expect) << std::endl;
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), Holds(FieldsAndLineOf(c.expect)))
            << c.name;
    }

    // Even when it names the port COM1 has anyway.
    Fresh();
    Put("DOOR32.SYS", EditedFixture("door32.sys", {}));
    // /dev/ttyS0 is also what COM1 shows when nothing is bound, as in the local case above. The
    // reader therefore cannot tell a sysop's choice by comparing targets; it has to know that the
    // line was there.
    Put("PORTS.CFG", "COM1=/dev/ttyS0\r\n");
    EXPECT_EXIT(
        {
            haltExpected = true;
            if (chdir(dir.c_str()) != 0) std::exit(5);
            ReadDoor32Sys();
            std::cerr << FieldsAndLine("ComPort=1;COM1=") << std::endl;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), Holds("[ComPort=1;COM1=/dev/ttyS0;]"));
}

TEST_F(DropFiles, Door32Failures)
{
    ExpectFailures(*this, "door32.sys", "door32.sys", ReadDoor32Sys,
                   {
                       {"unknown comm type", {{1, "3"}}},
                       {"a word for the handle", {{2, "socket"}}},
                       {"empty emulation line pulls the node in", {{10, ""}, {11, "node"}}},
                   });
    // A handle must be a socket or a terminal the board handed over.
    const std::pair<const char*, std::string> handles[] = {
        {"9", "\xfe ERROR: DOOR32.SYS handle 9 is not an open socket or terminal!"},
        {"2", "\xfe ERROR: DOOR32.SYS handle 2 is not an open socket or terminal!"},
    };
    // Both handles are well-formed numbers, so they get past the parsing and fail only when the
    // descriptor is looked at, which has a message of its own. Closing 9 first makes sure that it
    // is not open by chance in the child.
    for (const auto& [handle, message] : handles) {
        Fresh();
        Put("door32.sys", EditedFixture("door32.sys", {{2, handle}}));
        EXPECT_EXIT(
            {
                ExpectHaltInChild();
                close(9);
                ReadDoor32Sys(); // 2 is the test's pipe: no socket, no terminal
            },
            ::testing::ExitedWithCode(0), ShowsMessage(message))
            << handle;
    }
}

// ---------------------------------------------------------------------------
// PCBOARD.SYS and USERS: fixed records, built here field by field.

struct PcboardFields {
    // The defaults describe a complete, valid record. A test names only the members it changes,
    // and designated initialisers must follow the order of declaration, so moving a member can
    // break the tables below.
    char errorCorrecting = '1';
    char graphics = 'Y';
    // Text in a field of five bytes, padded with blanks; a word in place of digits gives speed 0.
    std::string speed = "2400 ";
    // Counted from 1, so 1 is the first record in USERS.
    int16_t userRecord = 1;
    std::string name = "JOHN DOE";
    int16_t minutesLeft = 45;
    // A single byte without a sign. The case with node 200 would come out as -56 if it were read
    // as signed.
    uint8_t node = 2;
    char comPort = '1';
};

// Overwrites as many bytes as it is given, so the record keeps its length and later offsets stay
// right. The bytes must fit before the end, or the string would grow.
void PutAt(std::string& record, size_t offset, const std::string& bytes)
{
    record.replace(offset, bytes.size(), bytes);
}

// Low byte first: 45 becomes 2D 00 and -1 becomes FF FF. The braces build a string of exactly two
// characters, so a zero byte is kept and does not end it.
std::string Int16Bytes(int16_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// Cuts and fills to the exact width, so no field can run into the next. "SALLY" in a field of 25
// gets 20 blanks, which the reader has to strip.
std::string Padded(const std::string& text, size_t width)
{
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

std::string PcboardRecord(const PcboardFields& f)
{
    // 128 bytes is the least the reader accepts. Bytes not set below stay zero.
    std::string record(128, '\0');
    PutAt(record, 0, "-1 0 0 0 ");
    // A dash goes to offset 9, which puts the error-correction flag at offset 10.
    PutAt(record, 9, std::string("-") + f.errorCorrecting);
    record[11] = f.graphics;
    // Deliberately not the speed at offset 18. BaudRate=2400 in the tests shows that the reader
    // takes the later field and not this one.
    PutAt(record, 13, "38400");
    PutAt(record, 18, Padded(f.speed, 5));
    PutAt(record, 23, Int16Bytes(f.userRecord));
    // Only a first name, while the full name is at offset 84; a UserName of JOHN would mean that
    // the wrong field was read.
    PutAt(record, 25, Padded("JOHN", 15));
    PutAt(record, 84, Padded(f.name, 25));
    PutAt(record, 109, Int16Bytes(f.minutesLeft));
    record[111] = static_cast<char>(f.node);
    record[125] = f.comPort;
    return record;
}

// Builds 400 bytes filled with blanks. The level at offset 107 is one raw byte, not digits, so 255
// is its highest value.
std::string UsersRecord(const std::string& city, const std::string& phone, uint8_t level)
{
    std::string record(400, ' ');
    PutAt(record, 0, Padded("JOHN DOE", 25));
    PutAt(record, 25, Padded(city, 24));
    PutAt(record, 61, Padded(phone, 13));
    record[107] = static_cast<char>(level);
    return record;
}

TEST_F(DropFiles, PcboardRecords)
{
    // The records follow each other without a separator, so record n starts at (n - 1) * 400 and
    // the second at byte 400. They differ in city, phone and level, which shows which one was
    // read.
    const std::string users =
        UsersRecord("SPRINGFIELD, IL", "217-555-0100", 110) + UsersRecord("SHELBYVILLE", "217-555-0200", 255);
    struct Case {
        const char* name;
        PcboardFields fields;
        const char* expect;
    };
    const Case cases[] = {
        {"as written",
         {},
         "ErrorCorrecting=1;AnsiGraphics=1;BaudRate=2400;UserName=JOHN DOE;Alias=JOHN DOE;"
         "TimeLimit=45;NodeNumber=2;ComPort=1;City=SPRINGFIELD, IL;Phone=217-555-0100;"
         "SecurityLevel=110"},
        {"second user record", {.userRecord = 2}, "City=SHELBYVILLE;Phone=217-555-0200;SecurityLevel=255"},
        {"a word for the speed is local", {.speed = "Local"}, "BaudRate=0"},
        {"speed after blanks", {.speed = " 9600"}, "BaudRate=9600"},
        {"five-letter name and 20 blanks", {.name = "SALLY"}, "UserName=SALLY"},
        {"no ANSI, no error correction", {.errorCorrecting = '0', .graphics = 'N'}, "AnsiGraphics=0;ErrorCorrecting=0"},
        {"port 0", {.comPort = '0'}, "ComPort=0"},
        {"negative minutes", {.minutesLeft = -3}, "TimeLimit=-3"},
        {"node 200", {.node = 200}, "NodeNumber=200"},
        {"UTF-8 name", {.name = "J\xC3\xBCRGEN"}, "UserName=J\x81RGEN"},
    };
    for (const Case& c : cases) {
        Fresh();
        Put("PCBOARD.SYS", PcboardRecord(c.fields));
        Put("USERS", users);
        ReadPcboardSys();
        ExpectFields(c.expect, c.name);
    }
    // Lower-case names on disk, and a longer PCBOARD.SYS.
    Fresh();
    // 128 + 22 makes 150 bytes. The length is a minimum: the extra bytes are ignored.
    Put("pcboard.sys", PcboardRecord({}) + std::string(22, 'x'));
    Put("users", users);
    ReadPcboardSys();
    ExpectFields("UserName=JOHN DOE;SecurityLevel=110", "lower case");
}

TEST_F(DropFiles, PcboardFailures)
{
    const std::string users =
        UsersRecord("SPRINGFIELD, IL", "217-555-0100", 110) + UsersRecord("SHELBYVILLE", "217-555-0200", 255);
    ExpectStop(ReadPcboardSys, NotFound("PCBOARD.SYS"));

    Put("PCBOARD.SYS", PcboardRecord({}));
    // With PCBOARD.SYS in place the reader gets as far as the second file, and the message must
    // name USERS.
    ExpectStop(ReadPcboardSys, NotFound("USERS"));

    Put("USERS", users, 0444);
    ExpectStop(ReadPcboardSys, NotFound("USERS"), "read-only USERS");

    const std::string usersError = ReadError("USERS");
    // USERS holds two records, so the valid numbers are 1 and 2. The number comes straight from
    // the file and must be checked at both ends: 0 and -1 would give a position before the start,
    // and 3 one at byte 800, just past the end.
    const std::pair<const char*, int16_t> records[] = {{"record 0", 0}, {"beyond the end", 3}, {"negative", -1}};
    for (const auto& [name, record] : records) {
        Fresh();
        Put("PCBOARD.SYS", PcboardRecord({.userRecord = record}));
        Put("USERS", users);
        ExpectStop(ReadPcboardSys, usersError, name);
    }

    Fresh();
    // One byte short of the full 128. The missing byte lies after every field set here, so it is
    // the length itself that is refused.
    Put("PCBOARD.SYS", PcboardRecord({}).substr(0, 127));
    Put("USERS", users);
    ExpectStop(ReadPcboardSys, ReadError("PCBOARD.SYS"));

    // A user record cut short.
    Fresh();
    Put("PCBOARD.SYS", PcboardRecord({.userRecord = 2}));
    // The second record covers bytes 400 to 799, and 799 bytes leave out its last one. A record
    // that starts inside the file but is not complete counts as a read error.
    Put("USERS", users.substr(0, 799));
    ExpectStop(ReadPcboardSys, usersError);
}

// ---------------------------------------------------------------------------

// Garbage in any drop file either reads or ends the door with exit code 0;
// nothing is read out of bounds.
TEST_F(DropFiles, BinaryGarbage)
{
    std::string garbage;
    // Because 37 is odd, every run of 256 bytes holds each byte value once, line ends, Ctrl-Z and
    // zero included. Adding i / 256 shifts each run by one so that the runs differ. The bytes are
    // the same each time, so a failure can be repeated.
    for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 37 + i / 256) & 0xFF);
    const std::pair<const char*, void (*)()> kinds[] = {
        {"DOOR.SYS", ReadDoorSys},       {"DORINFO1.DEF", ReadDorinfo},   {"CALLINFO.BBS", ReadCallinfoBbs},
        {"SFDOORS.DAT", ReadSfdoorsDat}, {"CHAIN.TXT", ReadChainTxt},     {"TRIBBS.SYS", ReadTribbsSys},
        {"DOOR32.SYS", ReadDoor32Sys},   {"PCBOARD.SYS", ReadPcboardSys},
    };
    for (const auto& [name, reader] : kinds) {
        Fresh();
        Put(name, garbage);
        // Written for every kind, though only the PCBOARD.SYS reader needs it, so that its second
        // file is garbage too.
        Put("USERS", garbage);
        // Holds("") matches any output, so only the exit code counts. A crash ends the child by a
        // signal, which is not an exit with code 0.
        EXPECT_EXIT(
            {
                ExpectHaltInChild();
                reader();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), Holds(""))
            << name;
    }
}

TEST_F(DropFiles, KeywordTable)
{
    const std::pair<const char*, const char*> kinds[] = {
        {"GAP", "DOOR.SYS"},    {"PCB", "PCBOARD.SYS"},   {"SF", "SFDOORS.DAT"}, {"RBBS", "DORINFO1.DEF"},
        {"WC", "CALLINFO.BBS"}, {"TRIBBS", "TRIBBS.SYS"}, {"WWIV", "CHAIN.TXT"}, {"DOOR32", "DOOR32.SYS"},
    };
    // No drop file exists, so the chosen reader stops at once, and the file name in its message
    // shows which reader the keyword led to.
    for (const auto& [keyword, file] : kinds)
        EXPECT_EXIT(
            {
                ExpectHaltInChild();
                ReadDropFile(keyword);
            },
            ::testing::ExitedWithCode(0), ShowsMessage(NotFound(file)))
            << keyword;
    // Keywords match exactly, case and length included. An unknown one returns false without
    // ending the door; these calls run in the test process, where a halt would trip the guard.
    EXPECT_FALSE(ReadDropFile("gap"));
    EXPECT_FALSE(ReadDropFile("GAP "));
    EXPECT_FALSE(ReadDropFile(""));
}

TEST(NameToCp437, Conversions)
{
    // Some texts are split into two literals because a hexadecimal escape runs on as long as
    // hexadecimal digits follow: the b and e of "berg" would otherwise become part of the byte
    // before them.
    const std::pair<std::string, std::string> cases[] = {
        {"Plain ASCII", "Plain ASCII"},
        {"J\xC3\xBCrgen", "J\x81rgen"}, // ü
        {"\xC3\x85sa \xC3\x96"
         "berg",
         "\x8Fsa \x99"
         "berg"}, // Å, Ö
        {"Stra\xC3\x9F"
         "e",
         "Stra\xE1"
         "e"}, // ß
        {"\xC2\xA3"
         "5",
         "\x9C"
         "5"},                            // £
        {"J\x81rgen", "J\x81rgen"},       // already code page 437
        {"\xE2\x82\xAC", "\xE2\x82\xAC"}, // € has no glyph: kept
        {"\xE2\x98\xBA", "\xE2\x98\xBA"}, // ☺ would be a control byte: kept
        {"\xC3(", "\xC3("},               // cut sequence
        {"\xC0\xAF", "\xC0\xAF"},         // overlong
        {"\xED\xA0\x80", "\xED\xA0\x80"}, // surrogate
        {"end \xC3", "end \xC3"},         // sequence cut by the end
    };
    // UTF-8 that has a code page 437 glyph is converted, so C3 BC becomes 81. Anything malformed
    // or without a usable glyph comes back byte for byte. A lone 81 is not valid UTF-8, which is
    // why a name already in code page 437 passes through unchanged.
    for (const auto& [in, out] : cases) EXPECT_EQ(NameToCp437(in), out) << in;
}

} // namespace
