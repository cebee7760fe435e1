// Adding a listing: the form, its stored bytes and the screen-file questions.
#include "tests/unit/lister/forms_support.h"

#include "lister/addlisting.h"

using namespace forms;

namespace {

// Feeds scripted keystrokes to the dialogue that adds a listing, then checks the records in the
// listing file and the bytes sent to the caller. The add tests type a whole form and let
// AddListing choose the slot, while the question tests begin with a listing already in slot 3 and
// call AskScreenFiles directly. Both work on the shared ListerState, the Keystrokes queue and the
// file on disk, so the table is saved and the count raised before the code under test runs.
class AddTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        FillListing(ListerState.table[1], "FIRST", "Sysop One", "FIRST.ANS");
        FillListing(ListerState.table[2], "SECOND", "Sysop Two");
        SaveListingFile();            // the file as the door loaded it
        // Two slots are in use, so a raised count of 3 points at the slot where the new record is
        // expected.
        ListerState.listingCount = 3; // raised by the menu's gate
    }

    // The form, the wait for Enter, the description and two answers of no.
    void TypeForm(const std::string& bbs, const std::string& city, const std::string& state, const std::string& area,
                  const std::string& phone1, const std::string& phone2)
    {
        // The parts are joined without separators because a field typed to its full width ends by
        // itself. A short entry must bring its own Enter: "i\r" for the state, but plain "il".
        Type(bbs + city + state + area + phone1 + phone2);
        Type("\r");     // PRESS ENTER TO CONTINUE!
        Type("Hi\x1b"); // description
        Type("n\r"
             "n\r"); // no ANSI, no RIP screen
    }
};

// The count constructor is needed because a string built from a plain literal would end at the
// first NUL.
std::string Nul(size_t n)
{
    return std::string(n, '\0');
}

TEST_F(AddTest, StoredBytesOfTheForm)
{
    // The first six strings are keystrokes in form order; the last five are the values expected in
    // the stored record.
    struct Case {
        const char* name;
        std::string bbs, city, state, area, phone1, phone2;
        std::string bbsName, cityStored, stateStored, areaStored, phone;
    } cases[] = {
        {"Enter everywhere", "\r", "\r", "\r", "\r", "\r", "\r", Nul(30), Nul(30), Nul(2), Nul(3), ""},
        {"lower case, padded", "my board\r", "springfield\r", "i\r", "217", "555", "1234", "MY BOARD" + Nul(22),
         "SPRINGFIELD" + Nul(19), "I" + Nul(1), "217", "555-1234"},
        {"full width", std::string(30, 'b'), std::string(30, 'c'), "il", "2x7", "555", "1234", std::string(30, 'B'),
         std::string(30, 'C'), "IL", "2X7", "555-1234"},
        {"short second part of the number", "x\r", "y\r", "\r", "\r", "555", "12\r", "X" + Nul(29), "Y" + Nul(29),
         Nul(2), Nul(3), ""},
        {"short first part of the number", "x\r", "y\r", "\r", "\r", "55\r", "1234", "X" + Nul(29), "Y" + Nul(29),
         Nul(2), Nul(3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing slot 3 on disk as well as in memory keeps the record of the previous case from
        // satisfying this one.
        std::memset(&ListerState.table[3], 0, sizeof(Listing));
        SaveListingFile();
        ListerState.listingCount = 3;
        Keystrokes.clear();
        TypeForm(c.bbs, c.city, c.state, c.area, c.phone1, c.phone2);
        AddListing();
        // An empty queue shows that the dialogue took as many keys as were typed. A field that
        // ended too early or too late would shift the later answers.
        EXPECT_TRUE(Keystrokes.empty());
        EXPECT_EQ(ListerState.listingCount, 3);

        const Listing& l = TableOnDisk()[3];
        // The padding is part of the stored text: "MY BOARD" has 8 characters, so 22 NULs fill the
        // field to 30.
        EXPECT_EQ(l.bbsName.str(), c.bbsName);
        // The form has no field for this name; it comes from the user who is logged on.
        EXPECT_EQ(l.sysopName.str(), "Test Caller");
        EXPECT_EQ(l.city.str(), c.cityStored);
        EXPECT_EQ(l.state.str(), c.stateStored);
        EXPECT_EQ(l.areaCode.str(), c.areaStored);
        // The number is stored only when both parts are complete: 555 and 1234 give "555-1234",
        // while 555 and 12, or 55 and 1234, give an empty string.
        EXPECT_EQ(l.phoneNumber.str(), c.phone);
        EXPECT_EQ(l.description.str(), "Hi");
        EXPECT_EQ(l.ansiScreen.str(), "");
        EXPECT_EQ(l.ripScreen.str(), "");
        // The listings before it are untouched.
        EXPECT_EQ(TableOnDisk()[1].ansiScreen.str(), "FIRST.ANS");
        EXPECT_EQ(TableOnDisk()[2].sysopName.str(), "Sysop Two");
    }
}

TEST_F(AddTest, FormShowsTypedTextAndWaitsForEnter)
{
    Type("my board\r"
         "\r"
         "\r"
         "\r"
         "\r"
         "\r");
    Type("x"
         "5"
         "\r"); // two wrong keys, two bells, then Enter
    Type("\x1b"
         "n\r"
         "n\r");
    AddListing();
    // What the caller saw (the local screen now shows the last question):
    size_t form = CallerSent().find("Your BBS Name :" + std::string(30, '\xb0'));
    ASSERT_NE(form, std::string::npos);
    size_t prompt = CallerSent().find("\x1b[23;28HPRESS ENTER TO CONTINUE!");
    ASSERT_NE(prompt, std::string::npos);
    // The caller sees the name in lower case as typed; the upper case appears only in the stored
    // record.
    EXPECT_NE(CallerSent().find("\x1b[8;22Hmy board" + Nul(22)), std::string::npos);
    // One bell with the prompt, one for each wrong key.
    size_t editor = CallerSent().find("Enter the ");
    ASSERT_NE(editor, std::string::npos);
    // The count stops where the description editor starts, so bells from later questions cannot
    // add to the three.
    EXPECT_EQ(Count(CallerSent().substr(prompt, editor - prompt), '\x07'), 3);
}

TEST_F(AddTest, EmptyTableLandsInSlotOne)
{
    std::memset(&ListerState.table, 0, sizeof ListerState.table);
    unlink("MARQLIN.DAT");        // as after the only listing was deleted
    ListerState.listingCount = 2; // the empty table counts 1, the gate adds one
    TypeForm("new\r", "\r", "\r", "\r", "\r", "\r");
    AddListing();
    // The record goes to free slot 1 and not to slot 2, where the raised count points, and the
    // count is corrected to match.
    EXPECT_EQ(ListerState.listingCount, 1);
    EXPECT_EQ(TableOnDisk()[1].sysopName.str(), "Test Caller");
    EXPECT_EQ(TableOnDisk()[1].description.str(), "Hi");
    EXPECT_TRUE(TableOnDisk()[2].sysopName.empty());

    LineWithoutCapture();
    // Loading from disk must reach the same count and recognise the caller's listing, which shows
    // that the saved file is enough without the state left in memory.
    LoadListings();
    EXPECT_EQ(ListerState.listingCount, 1);
    EXPECT_TRUE(ListerState.ownListingPresent);
}

TEST_F(AddTest, LongUserNameStillGetsItsDescription)
{
    // Forty characters do not fit the field of 30. The cut name must still match the caller, or
    // the description would not find its record.
    DoorSession.UserName = std::string(40, 'N');
    TypeForm("new\r", "\r", "\r", "\r", "\r", "\r");
    AddListing();
    EXPECT_EQ(TableOnDisk()[3].sysopName.str(), std::string(30, 'N'));
    EXPECT_EQ(TableOnDisk()[3].description.str(), "Hi");
    EXPECT_TRUE(ListerState.ownListingPresent) << "a second add in this visit is refused";
}

// Starts with the caller's listing in slot 3 without screen names, and with a KWT.ANS on disk that
// belongs to somebody else, so a name clash can be provoked.
class ScreenQuestionTest : public AddTest {
protected:
    void SetUp() override
    {
        AddTest::SetUp();
        FillListing(ListerState.table[3], "MINE", "Test Caller");
        SaveListingFile();
        WriteFileBytes("SCREENS/KWT.ANS", "existing");
    }
    const Listing& Mine() { return TableOnDisk()[3]; }
};

TEST_F(ScreenQuestionTest, Answers)
{
    struct Case {
        const char* name;
        // A yes is followed at once by the file name and its Enter. A no, which includes keys such
        // as x, is followed by the Enter that closes the notice.
        std::string keys;
        std::string ansi, rip;
    } cases[] = {
        {"no and no",
         "x\r"
         "N\r",
         "", ""},
        {"names for both",
         "y"
         "MYBBS.ANS\r"
         "Y"
         "MYBBS.RIP\r",
         "MYBBS.ANS", "MYBBS.RIP"},
        {"empty name is stored empty",
         "y\r"
         "n\r",
         "", ""},
        {"Escape records no name of a file that is not the caller's",
         "yKWT.ANS\r\x1b"
         "n\r",
         "", ""},
        {"existing name, another key asks again",
         "yKWT.ANS\r"
         "\r"
         "NEW.ANS\r"
         "n\r",
         "NEW.ANS", ""},
        {"dot names are no screen files",
         "y..\r"
         "y.\r",
         "..", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillListing(ListerState.table[3], "MINE", "Test Caller");
        SaveListingFile();
        Keystrokes.clear();
        CallerSent().clear();
        Type(c.keys);
        AskScreenFiles();
        EXPECT_TRUE(Keystrokes.empty());
        EXPECT_EQ(Mine().ansiScreen.str(), c.ansi);
        EXPECT_EQ(Mine().ripScreen.str(), c.rip);
        // Typing the name of an existing file must leave its contents alone, whichever way the
        // case ends.
        EXPECT_EQ(ReadFileBytes("SCREENS/KWT.ANS"), "existing");
    }
}

TEST_F(ScreenQuestionTest, ExistingFileWarnsWithTwoBells)
{
    // Escape gives up the name after the clash; the n and Enter then answer the RIP question.
    Type("yKWT.ANS\r\x1b"
         "n\r");
    AskScreenFiles();
    size_t box = CallerSent().find("This File Already Exist Please Change the Name of your file!");
    ASSERT_NE(box, std::string::npos);
    // The search starts at the warning text, so two bells sent before it would not count.
    EXPECT_NE(CallerSent().find("\x07\x07", box), std::string::npos);
}

TEST_F(ScreenQuestionTest, LaterEditBoxOnNo)
{
    // The q counts as no, the a is ignored by the open box, and Enter closes it. The last two keys
    // do the same for the RIP question.
    Type("q"
         "a"
         "\r"
         "n\r"); // the box ignores keys other than Enter
    AskScreenFiles();
    EXPECT_NE(CallerSent().find("You may edit you listing at a later time and upload a ANSI or RIP "
                                "file then!"),
              std::string::npos);
    EXPECT_NE(CallerSent().find("Do you Wish to Upload a RIP File? [Y/N]"), std::string::npos);
    EXPECT_TRUE(Keystrokes.empty());
}

TEST_F(ScreenQuestionTest, LocalModeRecordsNamesWithoutUpload)
{
    LocalLogon();
    // Even with GSZ.EXE in place, a local session must not reach a protocol menu.
    WriteFileBytes("GSZ.EXE", "");
    Type("yMYBBS.ANS\r"
         "yMYBBS.RIP\r");
    AskScreenFiles();
    EXPECT_EQ(Mine().ansiScreen.str(), "MYBBS.ANS");
    EXPECT_EQ(Mine().ripScreen.str(), "MYBBS.RIP");
    for (int row = 1; row <= 23; row++) EXPECT_EQ(ScreenText(1, row, 80).find("Protocol"), std::string::npos) << row;
}

} // namespace
