// Screen upload: the caller picks a protocol, GSZ.EXE receives the file into
// a directory of its own inside DOWNLOAD, and the door stores it in SCREENS
// under the listing's name.
#include "lister/upload.h"

#include <cerrno>
#include <string>

#include "door/console.h"
#include "door/serial.h"
#include "door/session.h"
#include "lister/boxes.h"
#include "lister/input.h"
#include "lister/listfile.h"
#include "platform/dosfiles.h"
#include "platform/runerror.h"
#include "platform/exec.h"
#include "platform/exitchain.h"
#include "platform/render.h"

namespace {

struct Protocol {
    char key;
    const char* name;      // in the "Bad upload using" box
    const char* beginText; // in the start box
};

const Protocol Protocols[3] = {
    {'X', "XMODEM", "Begin your XModem upload now!"},
    {'Y', "YMODEM", "Begin your YModem upload now!"},
    {'Z', "ZMODEM", "Begin your Zmodem upload now!"},
};

std::string HomePath(const std::string& name)
{
    return ListerState.homeDir + "\\" + name;
}

// Each transfer runs in a fresh, empty directory of its own inside DOWNLOAD,
// "NODE<n>." and six random characters, locked while it lives: two nodes
// never see each other's files, and one that nobody holds was left by a
// killed door. It goes afterwards with whatever the driver put there.
constexpr const char* StagingPrefix = "NODE";
constexpr int64_t DefaultUploadLimitKiB = 256;

struct Staging {
    std::string dir; // a Linux path; empty while there is none
    int lock = -1;
};
Staging staging;

std::string DownloadDir()
{
    return DosPath(ListerState.homeDir + "\\DOWNLOAD");
}

std::string StagedPath(const std::string& name)
{
    return staging.dir + "/" + name;
}

bool MakeStaging()
{
    const std::string prefix = std::string(StagingPrefix) + std::to_string(DoorSession.NodeNumber) + ".";
    staging.dir = DosMakeLockedDir(DownloadDir(), prefix, staging.lock);
    return !staging.dir.empty();
}

void RemoveStaging()
{
    if (staging.dir.empty()) return;
    DosRemoveTree(staging.dir);
    DosUnlockFile(staging.lock);
    staging = Staging{};
}

// The largest screen a caller may send: MARQLIN.UPL in the home holds it in
// KiB (a number by the door's one rule); missing or not above 0, 256 KiB.
int64_t UploadLimit()
{
    int64_t kib = DefaultUploadLimitKiB;
    TextReader reader;
    if (reader.Open(DosPath(HomePath("MARQLIN.UPL")))) {
        int64_t value = reader.ReadNumber(32);
        if (!reader.failed && value > 0) kib = value;
    }
    return kib * 1024;
}

// Any directory entry of that name, found whatever its case.
bool EntryExists(const std::string& dosName)
{
    return DosEntryKind(DosPath(dosName), false) != DosEntry::None;
}

bool InScreens(const std::string& name)
{
    return DosFileExists(ScreenFilePath(name)) || EntryExists(ScreenFilePath(name));
}

// What the door takes from DOWNLOAD: a plain name without control
// characters, not hidden, of a regular file (never a link or a directory).
bool ReceivedFileName(const std::string& dir, const std::string& name)
{
    if (!PlainScreenName(name) || name[0] == '.') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return DosEntryKind(dir + "/" + name, false) == DosEntry::File;
}

// The one file the transfer brought, or "" when it brought none, more than
// one (a batch), anything but a plain regular file, or a file above limit.
std::string ReceivedFile(int64_t limit)
{
    const std::vector<std::string> names = DosDirectoryNames(staging.dir);
    if (names.size() != 1 || !ReceivedFileName(staging.dir, names[0])) return "";
    const int64_t size = DosFileSize(StagedPath(names[0]));
    return size >= 0 && size <= limit ? names[0] : "";
}

void ChangeToHome()
{
    if (DosChDir(ListerState.homeDir)) return;
    const int code = DosErrorFromErrno(errno);
    RunError(code != 0 ? code : 3, ListerState.homeDir);
}

void DrawProtocolMenu()
{
    DoorColor(15, 0);
    DoorClrScr();
    DrawTextBox(15, 10, 50, 2, 14, 15, 0, 14, " Protocol ", "Xmodem      Ymodem      Zmodem", " Enter Your Choice! ");
    DoorColor(14, 1);
    DoorGotoXY(26, 11);
    DoorWrite("X");
    DoorGotoXY(38, 11);
    DoorWrite("Y");
    DoorGotoXY(50, 11);
    DoorWrite("Z");
    DoorColor(15, 0);
    DoorGotoXY(1, 23);
}

// X, Y or Z, or 0 for Escape.
char ReadProtocolKey()
{
    for (;;) {
        DoorDropWaitingKeys();
        const uint8_t key = UpperKey(DoorReadKey());
        if (key == KeyEscape) return 0;
        if (key == 'X' || key == 'Y' || key == 'Z') return static_cast<char>(key);
    }
}

// The driver runs in the transfer's own directory inside DOWNLOAD (created
// when missing). Never anywhere else: a name the caller's terminal sends
// must not land beside the door's files or another node's upload.
bool EnterDownload()
{
    if (DosEntryKind(DownloadDir(), true) != DosEntry::Directory) DosMkDir(ListerState.homeDir + "\\DOWNLOAD");
    if (MakeStaging() && DosChDir(staging.dir)) return true;
    RemoveStaging();
    LogError(FindScreenFile);
    return false;
}

void DrawStartBox(const Protocol& p)
{
    if (p.key == 'Z') {
        DrawTextBox(10, 10, 60, 3, 14, 14, 0, 15, "", p.beginText, "");
    } else {
        DrawTextBox(15, 10, 50, 1, 14, 15, 0, 14, "", p.beginText, "");
    }
}

// The start box and the staging directory, in each protocol's order.
bool PrepareUpload(const Protocol& p)
{
    bool staged;
    if (p.key == 'X') {
        staged = EnterDownload();
        DoorColor(15, 0);
        DoorClrScr();
        DrawStartBox(p);
        DoorColor(7, 0);
        DoorGotoXY(1, 23);
    } else {
        DoorClrScr();
        DrawStartBox(p);
        DoorGotoXY(1, 23);
        staged = EnterDownload();
        DoorColor(7, 0);
    }
    return staged;
}

std::vector<std::string> DriverArguments(const Protocol& p, const std::string& target)
{
    const std::string port = std::to_string(DoorSession.ComPort);
    switch (p.key) {
    case 'X': {
        // The name is one argument even when it holds blanks.
        std::vector<std::string> args = SplitCommandLine("z pr1 port " + port + " rx ");
        args.push_back(target);
        return args;
    }
    case 'Y': return SplitCommandLine(" port " + port + " rb ");
    default: return SplitCommandLine(" port " + port + " rz -m ");
    }
}

// Run GSZ.EXE on the caller's line; the local screen is handed over meanwhile.
// A file past the limit stops the driver (one byte more shows it was passed).
void RunDriver(const std::vector<std::string>& args, int64_t limit)
{
    const bool localScreen = RenderActive();
    if (localScreen) RenderSuspend(true);
    // F9 and the caller's time still end the door while the driver runs.
    ComRunProgram(HomePath("GSZ.EXE"), args, limit + 1, DoorProgramWatch());
    if (localScreen) RenderResume();
}

void ShowExistsBox()
{
    DoorColor(15, 0);
    DoorClrScr();
    DrawTextBox(5, 10, 70, 1, 15, 13, 0, 14, "", "This File Already Exist Please Change the Name of your file!",
                " Press Enter to Continue or ESC to cancel upload ");
    DoorWrite("\x07");
    DoorWrite("\x07");
}

void ShowBadUploadBox(const Protocol& p)
{
    DoorColor(15, 0);
    DoorClrScr();
    DrawTextBox(15, 10, 50, 2, 14, 15, 4, 15, "", std::string("Bad upload using ") + p.name, " Enter to Continue! ");
    DoorBell();
    DoorBell();
    DoorDropWaitingKeys();
    DoorReadKey();
}

// Without a plain name there is nothing to rename the file to or check it
// against, so no transfer starts.
void ShowNameFirstBox(bool empty)
{
    DoorColor(15, 0);
    DoorClrScr();
    DrawTextBox(15, 10, 50, 2, 14, 15, 0, 14, "",
                empty ? "Please name your file before you upload it!" : "Your file name may not hold a path!",
                " Enter to Continue! ");
    DoorBell();
    DoorDropWaitingKeys();
    DoorReadKey();
}

// The received file as DOS reads text, never over a file already in SCREENS.
bool CopyToScreens(const std::string& name)
{
    return DosCopyTextFile(StagedPath(name), DosPath(ScreenFilePath(name)));
}

// Takes the one file received into SCREENS under the name target. False
// when there is none to take; the exists box was shown when the name is
// taken in SCREENS.
bool StoreReceived(const std::string& target, int64_t limit, bool& existsShown)
{
    existsShown = false;
    const std::string r = ReceivedFile(limit);
    if (r.empty()) return false;
    if (InScreens(r) || InScreens(target)) {
        // The screen already there stays untouched.
        existsShown = true;
        return false;
    }
    if (r != target && !DosRename(StagedPath(r), StagedPath(target))) return false;
    // A screen already there is never replaced, and a copy that could not
    // be made is no upload.
    if (InScreens(target)) return false;
    if (CopyToScreens(target)) return true;
    LogError(FindScreenFile);
    return false;
}

} // namespace

void UploadScreen(ScreenKind kind)
{
    UploadScreenForSlot(kind, FindOwnListing(DoorSession.UserName));
}

void UploadScreenForSlot(ScreenKind kind, int slot)
{
    std::string target;
    if (slot >= 1 && slot <= MaxListings) {
        const Listing& l = ListerState.table[slot];
        target = kind == RipScreenKind ? l.ripScreen.str() : l.ansiScreen.str();
    }
    if (!PlainScreenName(target)) {
        ShowNameFirstBox(target.empty());
        return;
    }

    DrawProtocolMenu();
    const char key = ReadProtocolKey();
    if (key == 0) return;
    const Protocol& p = key == 'X' ? Protocols[0] : key == 'Y' ? Protocols[1] : Protocols[2];

    const int64_t limit = UploadLimit();
    if (PrepareUpload(p)) RunDriver(DriverArguments(p, target), limit);
    ChangeToHome();
    // Nothing of a transfer the door was told to end during is kept: the
    // sysop's key, the time, and a hang-up or SIGTERM, whose receiver was
    // stopped mid-file and left what it had (often nothing) behind.
    if (DoorProgramEnded() || ExitRequested()) {
        RemoveStaging();
        DoorEndAfterProgram();
    }

    bool existsShown = false;
    const bool received = !staging.dir.empty() && StoreReceived(target, limit, existsShown);
    // Whatever happened, nothing of this transfer stays.
    RemoveStaging();
    if (existsShown) {
        ShowExistsBox();
        ChangeToHome();
        DoorDropWaitingKeys();
        DoorReadKey();
        return;
    }
    ChangeToHome();
    if (!received) ShowBadUploadBox(p);
}

void RemoveLeftUploads()
{
    DosRemoveUnlockedDirs(DownloadDir(), StagingPrefix);
}

bool UploadAvailable()
{
    if (ListerState.localMode || DoorSession.ComPort == 0) return false;
    // A driver the sysop installed read-only still counts: it only has to run.
    const std::string path = DosPath(HomePath("GSZ.EXE"));
    return DosIsProgram(path);
}
