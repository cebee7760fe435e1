// Screen upload with a stand-in GSZ.EXE: a shell script that records its
// arguments and current directory and leaves files where it runs.
#include "tests/unit/lister/forms_support.h"

#include <vector>

#include "lister/addlisting.h"
#include "lister/editlisting.h"
#include "lister/upload.h"
#include "platform/dosfiles.h"

using namespace forms;

namespace {

// Runs screen uploads from the protocol menu to the stored file, with a shell script in place of
// the driver. The shell lines given to InstallDriver decide which files "arrive"; the keys are
// queued before the upload is called, since it reads them as it goes. Afterwards the tests look at
// driver.log, SCREENS, DOWNLOAD and the text sent to the caller. Many also check that no key is
// left over, which would mean that an expected box never came. The caller's listing is in slot 2,
// and slot 1 belongs to someone else.
class UploadTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        // Turns up as "<2>" after "<port>" in the driver's expected arguments.
        DoorSession.ComPort = 2;
        FillListing(ListerState.table[1], "OTHER", "Someone Else", "OTHER.ANS", "OTHER.RIP");
        FillListing(ListerState.table[2], "MINE", "Test Caller", "MYBBS.ANS", "MYBBS.RIP");
        ListerState.listingCount = 2;
    }

    // GSZ.EXE: writes driver.log (one line for the directory, one <arg> per
    // argument), then runs the given shell lines in its directory.
    void InstallDriver(const std::string& drops, const std::string& name = "GSZ.EXE")
    {
        // The log goes to an absolute path in the home directory, because the script runs in the
        // transfer's own directory and a file left there would count as received. "$@" is quoted,
        // so MY BBS.RIP stays one argument and one line.
        std::string script = "#!/bin/sh\n"
                             "{ pwd; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; } > '" +
                             home + "/driver.log'\n" + drops + "\n";
        WriteFileBytes(name, script);
        chmod(name.c_str(), 0755);
    }

    std::vector<std::string> DriverLog()
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadFileBytes(home + "/driver.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Starting the driver sends pending output, which runs the idle hooks
    // once; a caller types nothing at that moment.
    void TypeAfterDriver(const std::string& keys)
    {
        // The empty entry is used up by that idle run. Without it the first real key would be gone
        // before the box that waits for it appears.
        Keystrokes.push_back("");
        Type(keys);
    }

    // Searches all text since CallerSent was last cleared. Tests with several rounds clear it
    // first, or an earlier box would still count.
    bool Shown(const std::string& text) const { return CallerSent().find(text) != std::string::npos; }
    bool BadUpload() const { return Shown("Bad upload using "); }
    bool InHome() const { return DosGetCurDir() == home; }
};

TEST_F(UploadTest, CommandLinesAndTheDriversDirectory)
{
    struct Case {
        ScreenKind kind;
        std::string key;
        std::string target;
        // XMODEM gets the file name on the command line; YMODEM and ZMODEM get none, as the sender
        // supplies it.
        std::vector<std::string> args;
    } cases[] = {
        {AnsiScreenKind, "x", "MYBBS.ANS", {"<z>", "<pr1>", "<port>", "<2>", "<rx>", "<MYBBS.ANS>"}},
        {RipScreenKind, "X", "MY BBS.RIP", {"<z>", "<pr1>", "<port>", "<2>", "<rx>", "<MY BBS.RIP>"}},
        {AnsiScreenKind, "y", "MYBBS.ANS", {"<port>", "<2>", "<rb>"}},
        {RipScreenKind, "z", "MYBBS.RIP", {"<port>", "<2>", "<rz>", "<-m>"}},
    };
    // XMODEM receives under the name given last; the others under the sender's.
    InstallDriver("if [ \"$5\" = rx ]; then printf 'screen' > \"$6\"; else printf 'screen' > ADVERT.X; fi");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + c.target);
        ListerState.table[2].ripScreen.set(c.kind == RipScreenKind ? c.target : "MYBBS.RIP");
        // Without this, a round whose driver never ran would pass on the log of the round before.
        unlink((home + "/driver.log").c_str());
        // SCREENS is emptied because a screen of the same name makes the upload refuse the file.
        // DOWNLOAD goes too, so each round has to create it again.
        std::system(("rm -rf '" + home + "/DOWNLOAD' '" + home + "/SCREENS'/*").c_str());
        CallerSent().clear();
        Type(c.key);
        UploadScreen(c.kind);

        std::vector<std::string> log = DriverLog();
        ASSERT_FALSE(log.empty());
        // A directory of its own inside DOWNLOAD (created for the first
        // upload), gone afterwards.
        EXPECT_EQ(log[0].rfind(home + "/DOWNLOAD/NODE1.", 0), 0u) << log[0];
        EXPECT_FALSE(PathExists(log[0]));
        EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), c.args);
        // YMODEM and ZMODEM delivered ADVERT.X, yet the screen is stored under the listing's name.
        EXPECT_EQ(ReadFileBytes("SCREENS/" + c.target), "screen");
        EXPECT_TRUE(DirEntries("DOWNLOAD").empty());
        EXPECT_FALSE(BadUpload());
        EXPECT_TRUE(InHome());
    }
}

TEST_F(UploadTest, ProtocolMenuAndStartBoxes)
{
    InstallDriver("printf 'screen' > ADVERT.RIP");
    // Escape leaves the menu without a transfer, and the box can still be read from the screen
    // afterwards.
    Type("q\x1b"); // other keys are ignored
    UploadScreen(RipScreenKind);
    EXPECT_NE(ScreenText(15, 10, 52).find(" Protocol "), std::string::npos);
    EXPECT_NE(ScreenText(15, 12, 52).find(" Enter Your Choice! "), std::string::npos);
    EXPECT_EQ(ScreenText(26, 11, 30), "Xmodem      Ymodem      Zmodem");
    // ScreenText counts columns and rows from 1, ScreenCells from 0, row first. Column 26, row 11
    // is therefore [10][25]. The Z stands 24 characters further on, at [10][49].
    EXPECT_EQ(ScreenCells[10][25].attr, 0x1E); // X yellow on blue
    EXPECT_EQ(ScreenCells[10][49].attr, 0x1E);
    EXPECT_EQ(ScreenCells[10][26].attr, 0x0F);

    for (std::string key : {"x", "y", "z"}) {
        SCOPED_TRACE(key);
        CallerSent().clear();
        Type(key);
        UploadScreen(RipScreenKind);
        const char* text = key == "x"   ? "Begin your XModem upload now!"
                           : key == "y" ? "Begin your YModem upload now!"
                                        : "Begin your Zmodem upload now!";
        EXPECT_TRUE(Shown(text));
        // The stored screen has to go, or the next protocol would meet an existing name and show
        // that box instead.
        std::system(("rm -f '" + home + "/SCREENS/MYBBS.RIP'").c_str());
    }
}

TEST_F(UploadTest, EscapeAtTheMenuStartsNothing)
{
    InstallDriver("printf 'screen' > ADVERT.RIP");
    Type("\x1b");
    UploadScreen(RipScreenKind);
    EXPECT_FALSE(PathExists("driver.log"));
    // Not even the download directory is made before a protocol is chosen.
    EXPECT_FALSE(PathExists("DOWNLOAD"));
    EXPECT_TRUE(InHome());
    EXPECT_FALSE(BadUpload());
}

TEST_F(UploadTest, ReceivedNameBecomesTheListingsName)
{
    mkdir("DOWNLOAD", 0755);
    InstallDriver("printf 'rip screen' > ADVERT.RIP");
    Type("z");
    UploadScreen(RipScreenKind);
    // The whole directory is compared, so a second copy under ADVERT.RIP would show.
    EXPECT_EQ(DirEntries("SCREENS"), std::vector<std::string>{"MYBBS.RIP"});
    EXPECT_EQ(ReadFileBytes("SCREENS/MYBBS.RIP"), "rip screen");
    EXPECT_TRUE(DirEntries("DOWNLOAD").empty());
}

TEST_F(UploadTest, CopyEndsAtTheFirstCtrlZ)
{
    // printf turns \033 into Escape and \032 into Ctrl-Z, byte 0x1A. The copy stops before that
    // byte, so neither it nor SAUCE00 is stored.
    InstallDriver("printf '\\033[0mart\\032SAUCE00' > ADVERT.ANS");
    Type("z");
    UploadScreen(AnsiScreenKind);
    EXPECT_EQ(ReadFileBytes("SCREENS/MYBBS.ANS"), "\x1b[0mart");
    EXPECT_TRUE(DirEntries("DOWNLOAD").empty());
}

TEST_F(UploadTest, ExistingNameKeepsTheScreenAndDropsTheFile)
{
    // The listing's name or the name received, already in SCREENS.
    for (std::string existing : {"MYBBS.RIP", "advert.rip"}) {
        SCOPED_TRACE(existing);
        std::system(("rm -rf '" + home + "/SCREENS'/* '" + home + "/DOWNLOAD'").c_str());
        WriteFileBytes("SCREENS/" + existing, "old");
        InstallDriver("printf 'new' > ADVERT.RIP");
        CallerSent().clear();
        Type("z");
        TypeAfterDriver("\r");
        UploadScreen(RipScreenKind);
        // The later searches start from this position, so they only accept text sent with or after
        // the box.
        size_t box = CallerSent().find("This File Already Exist Please Change the Name of your file!");
        ASSERT_NE(box, std::string::npos);
        EXPECT_NE(CallerSent().find(" Press Enter to Continue or ESC to cancel upload ", box), std::string::npos);
        EXPECT_NE(CallerSent().find("\x07\x07", box), std::string::npos);
        EXPECT_FALSE(BadUpload());
        EXPECT_EQ(ReadFileBytes("SCREENS/" + existing), "old");
        // The old screen is still the only file: the new one was stored neither under the
        // listing's name nor under its own.
        EXPECT_EQ(DirEntries("SCREENS"), std::vector<std::string>{existing});
        EXPECT_TRUE(DirEntries("DOWNLOAD").empty());
        EXPECT_TRUE(InHome());
        EXPECT_TRUE(Keystrokes.empty());
    }
}

TEST_F(UploadTest, EachCallJudgesItsOwnUpload)
{
    // Nothing arrives, then a file, then nothing again.
    InstallDriver("if [ -e '" + home + "/send' ]; then printf 's' > ADVERT.RIP; rm '" + home + "/send'; fi");
    Type("z");
    TypeAfterDriver("\r");
    UploadScreen(RipScreenKind);
    size_t box = CallerSent().find("Bad upload using ZMODEM");
    ASSERT_NE(box, std::string::npos);
    EXPECT_NE(CallerSent().find(" Enter to Continue! ", box), std::string::npos);
    // Counted from the box onwards, so bells sent earlier do not matter.
    EXPECT_EQ(Count(CallerSent().substr(box), '\x07'), 2);
    EXPECT_TRUE(InHome());
    EXPECT_TRUE(Keystrokes.empty());

    WriteFileBytes("send", "");
    CallerSent().clear();
    Type("z");
    UploadScreen(RipScreenKind);
    EXPECT_FALSE(BadUpload());
    EXPECT_TRUE(PathExists("SCREENS/MYBBS.RIP"));

    // Otherwise the third call could end at the existing-name box and not show that nothing
    // arrived.
    unlink("SCREENS/MYBBS.RIP");
    CallerSent().clear();
    // Another protocol than before, so the message must name the one used in this call.
    Type("x");
    TypeAfterDriver("\r");
    UploadScreen(RipScreenKind);
    EXPECT_TRUE(Shown("Bad upload using XMODEM"));
    EXPECT_FALSE(PathExists("SCREENS/MYBBS.RIP"));
}

TEST_F(UploadTest, OnlyPlainRegularFilesAreTakenFromDownload)
{
    WriteFileBytes(home + "/SECRET", "outside");
    // Four things not to take: a hidden file, a link to a file outside, a directory, and a file
    // with byte 1 in its name. Nothing else arrives, so the upload must count as bad.
    InstallDriver("printf 'h' > .hidden; ln -s '" + home +
                  "/SECRET' LINK.RIP; mkdir DIR.RIP; "
                  "printf 'c' > \"$(printf 'A\\001.RIP')\"");
    Type("z");
    TypeAfterDriver("\r");
    UploadScreen(RipScreenKind);
    EXPECT_TRUE(Shown("Bad upload using ZMODEM"));
    EXPECT_TRUE(DirEntries("SCREENS").empty());
    EXPECT_EQ(ReadFileBytes("SECRET"), "outside");
}

TEST_F(UploadTest, NoNameNoTransfer)
{
    InstallDriver("printf 'screen' > ADVERT.ANS");
    struct Case {
        std::string name;
        // Slot 0 is no listing. In the last case slot 2 has a good name, and the caller is still
        // asked to name the file.
        int slot;
        std::string text;
    } cases[] = {
        {"", 2, "Please name your file before you upload it!"},
        {"..\\MARQLIN.DAT", 2, "Your file name may not hold a path!"},
        {"../X.ANS", 2, "Your file name may not hold a path!"},
        {"MYBBS.ANS", 0, "Please name your file before you upload it!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListerState.table[2].ansiScreen = {};
        ListerState.table[2].ansiScreen.set(c.name);
        CallerSent().clear();
        // One Enter for the message box; the check that no key remains shows that nothing else was
        // asked.
        Type("\r");
        UploadScreenForSlot(AnsiScreenKind, c.slot);
        EXPECT_TRUE(Shown(c.text));
        EXPECT_FALSE(Shown(" Protocol "));
        EXPECT_FALSE(PathExists("driver.log"));
        EXPECT_TRUE(Keystrokes.empty());
    }
}

TEST_F(UploadTest, DownloadThatCannotBeEnteredRunsNoDriver)
{
    // A plain file takes the directory's name, so it can be neither created nor entered.
    WriteFileBytes("DOWNLOAD", "a file, not a directory");
    InstallDriver("printf 'screen' > ADVERT.RIP");
    // No empty entry as in TypeAfterDriver, because the driver is never started and its idle run
    // does not happen.
    Type("z\r");
    UploadScreen(RipScreenKind);
    EXPECT_FALSE(PathExists("driver.log"));
    // A file here would mean that the driver had run in the home directory instead.
    EXPECT_FALSE(PathExists("ADVERT.RIP"));
    EXPECT_TRUE(Shown("Bad upload using ZMODEM"));
    EXPECT_NE(ReadFileBytes("ERROR.LOG").find("ERROR ocurred while trying to find screen file."), std::string::npos);
    EXPECT_TRUE(InHome());
}

TEST_F(UploadTest, MissingScreensIsABadUpload)
{
    // rmdir works only on an empty directory, which SCREENS still is. The transfer itself succeeds
    // and only storing the file fails.
    rmdir("SCREENS");
    InstallDriver("printf 'screen' > ADVERT.RIP");
    Type("z");
    TypeAfterDriver("\r");
    UploadScreen(RipScreenKind);
    EXPECT_TRUE(Shown("Bad upload using ZMODEM"));
    EXPECT_FALSE(PathExists("SCREENS"));
    EXPECT_TRUE(DirEntries("DOWNLOAD").empty()) << "nothing of a transfer stays";
    EXPECT_TRUE(PathExists("ERROR.LOG"));
    EXPECT_TRUE(InHome());
}

// One transfer, one file, within the size limit; nothing of it stays.
TEST_F(UploadTest, OnlyOneFileWithinTheLimitIsTaken)
{
    struct Case {
        const char* name;
        std::string limitFile; // MARQLIN.UPL, KiB; none when empty
        // The default limit shows in the last case: 262145 bytes is 256 * 1024 + 1, one byte over
        // 256 KiB. With "1" in the file, 1024 bytes still pass and 5000 do not.
        std::string drops;
        bool stored;
    } cases[] = {
        {"one file", "", "printf 'screen' > ADVERT.RIP", true},
        {"a batch of two", "", "printf 'a' > ADVERT.RIP; printf 'b' > 1PLANT.RIP", false},
        {"at the limit", "1\r\n", "head -c 1024 /dev/zero | tr '\\0' x > ADVERT.RIP", true},
        {"over the limit", "1\r\n", "head -c 5000 /dev/zero | tr '\\0' x > ADVERT.RIP", false},
        {"over the default", "", "head -c 262145 /dev/zero | tr '\\0' x > ADVERT.RIP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the limit file as well, so that a case without one gets the default and not the
        // previous case's limit.
        std::system(("rm -rf '" + home + "/SCREENS'/* '" + home + "/MARQLIN.UPL'").c_str());
        if (!c.limitFile.empty()) WriteFileBytes("MARQLIN.UPL", c.limitFile);
        InstallDriver(c.drops);
        CallerSent().clear();
        Type("z");
        // Only a refused upload ends in a box that wants Enter. Keys queued for a stored one would
        // stay behind and fail the check below.
        if (!c.stored) TypeAfterDriver("\r");
        UploadScreen(RipScreenKind);
        EXPECT_EQ(BadUpload(), !c.stored);
        EXPECT_EQ(PathExists("SCREENS/MYBBS.RIP"), c.stored);
        // Of two files received neither is taken, whichever comes first by name.
        EXPECT_FALSE(PathExists("SCREENS/1PLANT.RIP"));
        EXPECT_TRUE(DirEntries("DOWNLOAD").empty());
        EXPECT_TRUE(Keystrokes.empty());
    }
}

// What a killed door's transfer left goes at the next start; a transfer
// another node runs now stays.
TEST_F(UploadTest, LeftTransfersAreRemovedButNotOnesInUse)
{
    mkdir("DOWNLOAD", 0755);
    // Has the name of a transfer directory but nobody holds a lock on it, as after a killed door.
    mkdir("DOWNLOAD/NODE3.aBcDeF", 0700);
    WriteFileBytes("DOWNLOAD/NODE3.aBcDeF/HALF.ANS", "half");
    int lock = -1;
    // The lock stays held through the descriptor in lock, as if node 2 were still receiving.
    const std::string running = DosMakeLockedDir(home + "/DOWNLOAD", "NODE2.", lock);
    ASSERT_FALSE(running.empty());
    // Lies in DOWNLOAD itself and not in a node's directory, so the cleanup has to leave it.
    WriteFileBytes("DOWNLOAD/OLD.ANS", "not a transfer's");
    RemoveLeftUploads();
    EXPECT_FALSE(PathExists("DOWNLOAD/NODE3.aBcDeF"));
    EXPECT_TRUE(PathExists(running));
    EXPECT_TRUE(PathExists("DOWNLOAD/OLD.ANS"));
    // Once the lock is released, the same directory counts as left over and the second pass
    // removes it.
    DosUnlockFile(lock);
    RemoveLeftUploads();
    EXPECT_FALSE(PathExists(running));
}

TEST_F(UploadTest, DriverThatCannotStartIsABadUpload)
{
    Type("y");
    // No driver was installed, but the attempt to start one still sends the pending output, so the
    // empty entry is needed here too.
    TypeAfterDriver("\r");
    UploadScreen(AnsiScreenKind);
    EXPECT_TRUE(Shown("Bad upload using YMODEM"));
    EXPECT_TRUE(InHome());
}

TEST_F(UploadTest, OfferedWithACallerAndARunnableDriver)
{
    EXPECT_FALSE(UploadAvailable()); // no driver
    InstallDriver("", "gsz.exe");    // any case
    EXPECT_TRUE(UploadAvailable());
    // What counts is the right to execute, not the right to write; with 0644 below the driver is
    // no longer offered.
    chmod("gsz.exe", 0555); // read-only still runs
    EXPECT_TRUE(UploadAvailable());
    chmod("gsz.exe", 0644);
    EXPECT_FALSE(UploadAvailable());
    // Made runnable again first, so that the local logon is the only reason left to refuse.
    chmod("gsz.exe", 0755);
    LocalLogon();
    EXPECT_FALSE(UploadAvailable());
}

TEST_F(UploadTest, EditCardUploadsIntoItsOwnSlot)
{
    // The card matches the name whatever its case; the upload goes with it.
    ListerState.table[2].sysopName = {};
    ListerState.table[2].sysopName.set("TEST CALLER");
    LineWithoutCapture();
    SaveListingFile();
    InstallDriver("printf 'rip' > ADVERT.RIP");
    // The keys serve two prompts in turn: 8, y and the new name with Enter on the card, then z at
    // the protocol menu.
    Type("8yNEW.RIP\rz");
    EditListing();
    // The listing was filled with MYBBS.RIP. Landing under NEW.RIP shows that the upload used the
    // name just typed.
    EXPECT_EQ(ReadFileBytes("SCREENS/NEW.RIP"), "rip");
    EXPECT_EQ(TableOnDisk()[2].ripScreen.str(), "NEW.RIP");
    EXPECT_TRUE(InHome());
}

TEST_F(UploadTest, AddFormUploadsAfterTheNameIsSaved)
{
    InstallDriver("printf 'ans' > ADVERT.ANS");
    // Filled without screen names, so the name has to come from the form.
    FillListing(ListerState.table[2], "MINE", "Test Caller");
    SaveListingFile();
    Type("yMYBBS.ANS\rz");
    // The n and Enter answer what the form asks once the transfer is over.
    TypeAfterDriver("n\r");
    AskScreenFiles();
    EXPECT_EQ(ReadFileBytes("SCREENS/MYBBS.ANS"), "ans");
    // Read back from disk, so the name is known to be saved and not merely held in memory.
    EXPECT_EQ(TableOnDisk()[2].ansiScreen.str(), "MYBBS.ANS");
    EXPECT_TRUE(Keystrokes.empty());
}

} // namespace
