#include "door/startup.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

#include "door/console.h"
#include "door/detect.h"
#include "door/dropfiles.h"
#include "door/relay.h"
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

bool InternetSetting = false;

namespace {

bool OpenConfig(TextReader& reader, const std::string& name)
{
    if (reader.Open(name)) return true;
    // A name written the DOS way still finds its file.
    std::string mapped = DosPath(name);
    return mapped != name && reader.Open(mapped);
}

// Settings after the five lines, one "NAME=VALUE" a line, names and values
// in any case; a line that names no setting is passed over.
constexpr int MostSettingLines = 64;

void ApplySetting(const std::string& line)
{
    size_t equals = line.find('=');
    if (equals == std::string::npos) return;
    std::string name = UpperText(TrimBlanks(line.substr(0, equals)));
    std::string value = UpperText(TrimBlanks(line.substr(equals + 1)));
    if (name == "CONNECT") ConnectSetting = value == "ON";
    if (name == "CONNECTALLOW") ConnectAllowSetting = value;
    if (name == "CHARSET") {
        if (value == "UTF8" || value == "UTF-8")
            CallerCharsetSetting = CallerCharset::Utf8;
        else if (value == "CP437")
            CallerCharsetSetting = CallerCharset::Cp437;
        else if (value == "DETECT")
            CallerCharsetSetting = CallerCharset::Detect;
    } else if (name == "INTERNET") {
        if (value == "ON")
            InternetSetting = true;
        else if (value == "OFF")
            InternetSetting = false;
    }
}

void ReadSettings(TextReader& reader)
{
    for (int i = 0; i < MostSettingLines && !reader.AtEof() && !reader.failed; i++) ApplySetting(reader.ReadLine());
}

} // namespace

void DoorLocalLine(const std::string& text)
{
    ScreenWrite(text);
    ScreenWrite("\r\n");
}

// How long a start-up message stays on the caller's screen before the door
// ends and the board paints its own screen over it.
constexpr int StartErrorHoldMs = 3000;

namespace {

void WriteFd(int fd, const std::string& bytes)
{
    DosWriteAll(fd, bytes.data(), bytes.size());
}

// ERROR.LOG as the lister writes it: the date, the text, the caller's name.
void LogStartError(const std::string& text)
{
    static const char* const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    DosDate date = DosGetDate();
    std::string shown = text.compare(0, 2, "\xfe ") == 0 ? text.substr(2) : text;
    std::string line = std::string(days[date.dayOfWeek % 7]) + " " + std::to_string(date.month) + "/" +
                       std::to_string(date.day) + "/" + std::to_string(date.year) + " " + shown + " " +
                       DoorSession.UserName + "\r\n";
    int fd = DosOpenAppend(DosPath("ERROR.LOG"), true);
    if (fd < 0) return;
    WriteFd(fd, line);
    DosClose(fd);
}

// Until the time is up or the caller's line hangs up.
void HoldForCaller(int ms)
{
    int64_t until = MonotonicMs() + ms;
    for (int64_t left = ms; left > 0; left = until - MonotonicMs()) {
        pollfd p{STDIN_FILENO, 0, 0};
        if (poll(&p, 1, static_cast<int>(left)) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
    }
}

// Nobody watches the local screen: the board's log (standard error),
// ERROR.LOG and, when standard output is the caller's line, the caller.
void ReportUnseenStartError(const std::string& text)
{
    bool toCaller = LineUsesStdio() || LineIsTcpSocket(STDOUT_FILENO);
    if (!toCaller || !DosSameFile(STDERR_FILENO, STDOUT_FILENO)) WriteFd(STDERR_FILENO, Cp437ToUtf8(text) + "\n");
    LogStartError(text);
    if (toCaller) {
        WriteFd(STDOUT_FILENO, "\x07\x07" + text + "\r\n");
        HoldForCaller(StartErrorHoldMs);
    }
}

} // namespace

void DoorStartError(const std::string& text)
{
    ScreenWrite("\x07\x07");
    DoorLocalLine(text);
    if (!RenderActive()) ReportUnseenStartError(text);
    Halt(0);
}

// A drop file that says local: boards that write one for every caller (WWIV
// and Synchronet's DOOR32.SYS on Linux) still hand the line over, so a
// PORTS.CFG line for COM1 wins and its caller is served. Without one, a
// local logon needs a terminal; nobody could use the door blind.
static void ServeLocalLogon()
{
    if (LinePortConfigured(1)) {
        DoorSession.ComPort = 1;
        if (DoorSession.BaudRate <= 0) DoorSession.BaudRate = 38400;
        return;
    }
    if (KbdInputFd() < 0 && !RenderTooSmall())
        DoorStartError(
            "\xfe ERROR: The drop file says local logon, but there is no terminal and PORTS.CFG binds no COM1!");
}

void ReadConfig(int argc, char** argv)
{
    int params = argc - 1;
    if (params < 1) DoorStartError("\xfe ERROR: Config file name not specified on command line!");

    std::string configName = argv[1];
    TextReader reader;
    if (!OpenConfig(reader, configName)) DoorStartError("\xfe ERROR: Unable to open file '" + configName + "'!");

    std::string bbsType = reader.ReadLine();
    DoorSession.DropPath = reader.ReadLine();
    ConfigLine3 = reader.ReadLine();
    ConfigLine4 = reader.ReadLine();
    DoorSession.LockedBaud = static_cast<int32_t>(reader.ReadNumber(32));
    if (reader.failed) DoorStartError("\xfe Error in configuration file '" + configName + "'!");
    ReadSettings(reader);

    if (params >= 2 && UpperText(argv[2]) == "/L") {
        if (RenderTooSmall()) {
            RenderReportTooSmall();
            Halt(0);
        }
        // Nobody could ever type the name without a local keyboard.
        if (!RenderActive() && !KbdKeyWaiting()) DoorStartError("\xfe ERROR: Local logon needs the sysop's keyboard!");
        DoorLocalLine("\xfe Local Logon");
        do {
            ScreenWrite("\xfe Please enter your name: ");
            DoorSession.UserName = KbdReadLine(255);
            ScreenWrite("\r\n");
        } while (DoorSession.UserName.empty());
        return;
    }

    if (DoorSession.DropPath.empty() || DoorSession.DropPath.back() != '\\') DoorSession.DropPath += '\\';

    std::string keyword = UpperText(bbsType);
    if (!ReadDropFile(keyword)) DoorStartError("\xfe Error in configuration--invalid BBS type '" + keyword + "'!");
    if (DoorSession.ComPort == 0) ServeLocalLogon();

    if (DoorSession.LockedBaud != 0)
        DoorLocalLine("\xfe Serial port locked at: " + std::to_string(DoorSession.LockedBaud));
}

void DoorInit(int argc, char** argv)
{
    // The sysop's terminal first, so every start-up message is seen there;
    // the port bindings come before it, since a caller on standard I/O means
    // there is no sysop terminal. Before all of it, the descriptors the board
    // handed over are noted, so a drop file's handle is never one of the
    // door's own.
    LineNoteInheritedHandles();
    ExitInstallSignals();
    LineLoadPortsConfig();
    RenderInit();
    ExitProcAdd(DoorExit);

    // The local screen is always a colour text screen here.
    DoorSession.VideoSegment = 0xB800;

    ReadConfig(argc, argv);

    // A terminal too small to show the door stops it, unless the caller is
    // not there to begin with: on the door's standard I/O (the terminal is
    // the caller's then) or on a descriptor the board handed over.
    bool callerHandedOver = DoorSession.ComPort != 0 && LineHandedOver(DoorSession.ComPort);
    if (RenderTooSmall() && !LineUsesStdio() && !callerHandedOver) {
        RenderReportTooSmall();
        Halt(0);
    }

    const std::string& name = DoorSession.UserName;
    DoorSession.FirstName = name.substr(0, name.find(' '));

    if (argc - 1 >= 2) {
        // 64 bits: a number of any size outside 0-15 is refused, not taken as 0.
        int64_t irq = TextValue(argv[2], 64);
        if (irq < 0 || irq > 15) DoorStartError("\xfe ERROR: Invalid Nonstandard IRQ!");
        DoorSession.Irq = static_cast<int16_t>(irq);
    }

    ComOpen(DoorSession.ComPort);
    std::string why;
    if (ComOpenFailed(why)) DoorStartError(why);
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
    if (done) return;
    done = true;
    DoorColor(7, 0);
    ComClose();
    TextAttr = 7;
    ScreenWindow(1, 24, ScreenCols, ScreenRows);
    ClrScr();
}
