#include "door/startup.h"

#include <cstdio>
#include <unistd.h>

#include "door/console.h"
#include "door/dropfiles.h"
#include "door/serial.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/exitchain.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/render.h"
#include "platform/screen.h"

namespace {

bool OpenConfig(TextReader& reader, const std::string& name)
{
    if (reader.Open(name))
        return true;
    // A name written the DOS way still finds its file.
    std::string mapped = DosPath(name);
    return mapped != name && reader.Open(mapped);
}

}  // namespace

void DoorLocalLine(const std::string& text)
{
    ScreenWrite(text);
    ScreenWrite("\r\n");
}

void DoorStartError(const std::string& text)
{
    ScreenWrite("\x07\x07");
    DoorLocalLine(text);
    // Without a sysop terminal the cells are seen by nobody.
    if (!RenderActive()) {
        std::string line = Cp437ToUtf8(text) + "\n";
        ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
    }
    Halt(0);
}

void ReadConfig(int argc, char** argv)
{
    int params = argc - 1;
    if (params < 1)
        DoorStartError("\xfe ERROR: Config file name not specified on command line!");

    std::string configName = argv[1];
    TextReader reader;
    if (!OpenConfig(reader, configName))
        DoorStartError("\xfe ERROR: Unable to open file '" + configName + "'!");

    std::string bbsType = reader.ReadLine();
    DoorSession.DropPath = reader.ReadLine();
    ConfigLine3 = reader.ReadLine();
    ConfigLine4 = reader.ReadLine();
    DoorSession.LockedBaud = static_cast<int32_t>(reader.ReadNumber(32));
    if (reader.failed)
        DoorStartError("\xfe Error in configuration file '" + configName + "'!");

    if (params >= 2 && UpperText(argv[2]) == "/L") {
        if (RenderTooSmall()) {
            RenderReportTooSmall();
            Halt(0);
        }
        // Nobody could ever type the name without a local keyboard.
        if (!RenderActive() && !KbdKeyWaiting())
            DoorStartError("\xfe ERROR: Local logon needs the sysop's keyboard!");
        DoorLocalLine("\xfe Local Logon");
        do {
            ScreenWrite("\xfe Please enter your name: ");
            DoorSession.UserName = KbdReadLine(255);
            ScreenWrite("\r\n");
        } while (DoorSession.UserName.empty());
        return;
    }

    if (DoorSession.DropPath.empty() || DoorSession.DropPath.back() != '\\')
        DoorSession.DropPath += '\\';

    std::string keyword = UpperText(bbsType);
    if (!ReadDropFile(keyword))
        DoorStartError("\xfe Error in configuration--invalid BBS type '" + keyword + "'!");

    if (DoorSession.LockedBaud != 0)
        DoorLocalLine("\xfe Serial port locked at: " + std::to_string(DoorSession.LockedBaud));
}

void DoorInit(int argc, char** argv)
{
    // The sysop's terminal first, so every start-up message is seen there;
    // the port bindings come before it, since a caller on standard I/O means
    // there is no sysop terminal.
    ExitInstallSignals();
    LineLoadPortsConfig();
    RenderInit();
    ExitProcAdd(DoorExit);

    // The local screen is always a colour text screen here.
    DoorSession.VideoSegment = 0xB800;

    ReadConfig(argc, argv);

    // A terminal too small to show the door stops it, unless the drop file
    // made it the caller's line (a board running the door on standard I/O).
    if (RenderTooSmall() && !LineUsesStdio()) {
        RenderReportTooSmall();
        Halt(0);
    }

    const std::string& name = DoorSession.UserName;
    DoorSession.FirstName = name.substr(0, name.find(' '));

    if (argc - 1 >= 2) {
        // 64 bits: a number of any size outside 0-15 is refused, not taken as 0.
        int64_t irq = TextValue(argv[2], 64);
        if (irq < 0 || irq > 15)
            DoorStartError("\xfe ERROR: Invalid Nonstandard IRQ!");
        DoorSession.Irq = static_cast<int16_t>(irq);
    }

    ComOpen(DoorSession.ComPort);
    std::string why;
    if (ComOpenFailed(why))
        DoorStartError(why);
    int32_t speed = DoorSession.LockedBaud != 0 ? DoorSession.LockedBaud : DoorSession.BaudRate;
    ComSetLine(speed, 8, 0, 1);

    DosTime now = DosGetTime();
    DoorSession.LogonTime = LogonClock{now.hour, now.minute, now.second, now.hundredths};

    TextAttr = 7;
    ScreenWindow(1, 1, ScreenCols, ScreenRows);
    ClrScr();
    ScreenWindow(1, 1, ScreenCols, 23);

    DrawStatusLine(true);
}

void DoorExit()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    DoorColor(7, 0);
    ComClose();
    TextAttr = 7;
    ScreenWindow(1, 24, ScreenCols, ScreenRows);
    ClrScr();
}
