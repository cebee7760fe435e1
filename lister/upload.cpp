// Screen upload: the caller picks a protocol, GSZ.EXE receives the file into
// DOWNLOAD, and the door stores it in SCREENS under the listing's name.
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
#include "platform/exec.h"
#include "platform/render.h"

namespace {

struct Protocol {
    char key;
    const char* name;        // in the "Bad upload using" box
    const char* beginText;   // in the start box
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

std::string DownloadPath(const std::string& name)
{
    return ListerState.homeDir + "\\DOWNLOAD\\" + name;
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
    if (!PlainScreenName(name) || name[0] == '.')
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    return DosEntryKind(dir + "/" + name, false) == DosEntry::File;
}

// The first file in DOWNLOAD, or "" when there is none. The smallest name
// comes first, so the choice does not depend on directory order.
std::string FirstReceivedFile()
{
    const std::string dir = DosPath(ListerState.homeDir + "\\DOWNLOAD");
    std::string first;
    for (const std::string& name : DosDirectoryNames(dir))
        if ((first.empty() || name < first) && ReceivedFileName(dir, name))
            first = name;
    return first;
}

void ChangeToHome()
{
    if (DosChDir(ListerState.homeDir))
        return;
    const int code = DosErrorFromErrno(errno);
    RunError(code != 0 ? code : 3, ListerState.homeDir);
}

void DrawProtocolMenu()
{
    DoorColor(15, 0);
    DoorClrScr();
    DrawBoxLine(15, 10, 50, 2, 14, 0, 14, " Protocol ", BoxTop);
    DrawBoxLine(15, 11, 50, 2, 15, 0, 14, "Xmodem      Ymodem      Zmodem", BoxMiddle);
    DrawBoxLine(15, 12, 50, 2, 14, 0, 14, " Enter Your Choice! ", BoxBottom);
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
        if (key == KeyEscape)
            return 0;
        if (key == 'X' || key == 'Y' || key == 'Z')
            return static_cast<char>(key);
    }
}

// The driver runs in DOWNLOAD, created when missing. Never anywhere else:
// a name the caller's terminal sends must not land beside the door's files.
bool EnterDownload()
{
    if (DosChDir(ListerState.homeDir + "\\DOWNLOAD"))
        return true;
    DosMkDir(ListerState.homeDir + "\\DOWNLOAD");
    if (DosChDir(ListerState.homeDir + "\\DOWNLOAD"))
        return true;
    LogError(FindScreenFile);
    return false;
}

void DrawStartBox(const Protocol& p)
{
    if (p.key == 'Z') {
        DrawBoxLine(10, 10, 60, 3, 14, 0, 15, "", BoxTop);
        DrawBoxLine(10, 11, 60, 3, 14, 0, 15, p.beginText, BoxMiddle);
        DrawBoxLine(10, 12, 60, 3, 14, 0, 15, "", BoxBottom);
    } else {
        DrawBoxLine(15, 10, 50, 1, 14, 0, 14, "", BoxTop);
        DrawBoxLine(15, 11, 50, 1, 15, 0, 14, p.beginText, BoxMiddle);
        DrawBoxLine(15, 12, 50, 1, 14, 0, 14, "", BoxBottom);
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
    case 'Y':
        return SplitCommandLine(" port " + port + " rb ");
    default:
        return SplitCommandLine(" port " + port + " rz -m ");
    }
}

// Run GSZ.EXE on the caller's line; the local screen is handed over meanwhile.
void RunDriver(const std::vector<std::string>& args)
{
    const bool localScreen = RenderActive();
    if (localScreen)
        RenderSuspend();
    ComRunProgram(HomePath("GSZ.EXE"), args);
    if (localScreen)
        RenderResume();
}

void ShowExistsBox()
{
    DoorColor(15, 0);
    DoorClrScr();
    DrawBoxLine(5, 10, 70, 1, 15, 0, 14, "", BoxTop);
    DrawBoxLine(5, 11, 70, 1, 13, 0, 14,
                "This File Already Exist Please Change the Name of your file!", BoxMiddle);
    DrawBoxLine(5, 12, 70, 1, 15, 0, 14, " Press Enter to Continue or ESC to cancel upload ",
                BoxBottom);
    DoorWrite("\x07");
    DoorWrite("\x07");
}

void ShowBadUploadBox(const Protocol& p)
{
    DoorColor(15, 0);
    DoorClrScr();
    DrawBoxLine(15, 10, 50, 2, 14, 4, 15, "", BoxTop);
    DrawBoxLine(15, 11, 50, 2, 15, 4, 15, std::string("Bad upload using ") + p.name, BoxMiddle);
    DrawBoxLine(15, 12, 50, 2, 14, 4, 15, " Enter to Continue! ", BoxBottom);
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
    DrawBoxLine(15, 10, 50, 2, 14, 0, 14, "", BoxTop);
    DrawBoxLine(15, 11, 50, 2, 15, 0, 14,
                empty ? "Please name your file before you upload it!"
                      : "Your file name may not hold a path!",
                BoxMiddle);
    DrawBoxLine(15, 12, 50, 2, 14, 0, 14, " Enter to Continue! ", BoxBottom);
    DoorBell();
    DoorDropWaitingKeys();
    DoorReadKey();
}

// The received file as DOS reads text, never over a file already in SCREENS.
bool CopyToScreens(const std::string& name)
{
    return DosCopyTextFile(DosPath(DownloadPath(name)), DosPath(ScreenFilePath(name)));
}

}   // namespace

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
    if (key == 0)
        return;
    const Protocol& p = key == 'X' ? Protocols[0] : key == 'Y' ? Protocols[1] : Protocols[2];

    if (PrepareUpload(p))
        RunDriver(DriverArguments(p, target));
    ChangeToHome();

    bool received = false;
    const std::string r = FirstReceivedFile();
    if (!r.empty()) {
        if (InScreens(r) || InScreens(target)) {
            // The screen already there stays untouched.
            DosDelete(DownloadPath(r));
            ShowExistsBox();
            ChangeToHome();
            DoorDropWaitingKeys();
            DoorReadKey();
            return;
        }
        if (!DosFileExists(DownloadPath(target)))
            DosRename(DownloadPath(r), DownloadPath(target));

        const std::string f = FirstReceivedFile();
        if (!f.empty()) {
            // A screen already there is never replaced, and a copy that
            // could not be made is no upload; the file then stays in
            // DOWNLOAD as it came.
            if (!InScreens(f)) {
                received = CopyToScreens(f);
                if (!received)
                    LogError(FindScreenFile);
            }
            if (received && InScreens(f))
                DosDelete(DownloadPath(f));
        }
    }

    ChangeToHome();
    if (!received)
        ShowBadUploadBox(p);
}

bool UploadAvailable()
{
    if (ListerState.localMode || DoorSession.ComPort == 0)
        return false;
    // A driver the sysop installed read-only still counts: it only has to run.
    const std::string path = DosPath(HomePath("GSZ.EXE"));
    return DosIsProgram(path);
}
