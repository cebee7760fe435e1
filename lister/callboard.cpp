// A call from the card: the listing's own address only, resolved in the
// background while the door's rules go on, internal addresses refused unless
// the sysop allows them, and a line in CONNECT.LOG for every call.
#include "lister/callboard.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

#include "door/console.h"
#include "door/relay.h"
#include "door/serial.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/status.h"
#include "lister/addressfile.h"
#include "lister/checkaddress.h"
#include "lister/checkrecords.h"
#include "lister/listfile.h"
#include "platform/clock.h"
#include "platform/dosfiles.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/netdial.h"

namespace {

constexpr int DialTimeLimitMs = 15000;
const char* const PressEnter = "PRESS <ENTER> TO CONTINUE!";

struct AllowContext {
    std::string host;
};

std::vector<std::string> AllowEntries()
{
    std::vector<std::string> entries;
    std::string word;
    for (char c : ConnectAllowSetting + " ") {
        if (c == ',' || c == ' ' || c == '\t' || c == ';') {
            if (!word.empty()) entries.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return entries;
}

bool AllowAddress(const sockaddr* address, void* context)
{
    if (!AddressIsInternal(address)) return true;
    const auto* allow = static_cast<const AllowContext*>(context);
    for (const std::string& entry : AllowEntries()) {
        if (strcasecmp(entry.c_str(), allow->host.c_str()) == 0) return true;
        if (AddressInRange(address, entry)) return true;
    }
    return false;
}

// The call under way, for the log line when the door ends during it.
struct CallRecord {
    bool active = false;
    std::string board, address;
    time_t start = 0;
    int64_t startMs = 0;
};
CallRecord call;

std::string Clean(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    return out;
}

void LogCall(const std::string& board, const std::string& address, time_t start, int64_t lengthMs,
             const std::string& outcome)
{
    tm local{};
    localtime_r(&start, &local);
    char when[80];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string line = std::string(when) + "\t" + Clean(DoorSession.UserName) + "\t" + Clean(board) + "\t" +
                             Clean(address) + "\t" + std::to_string(lengthMs / 1000) + "s\t" + outcome + "\r\n";
    // Appended, never through a link, never anything but a regular file.
    const int fd = open(DosPath(ConnectLogName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK |
                                                          O_CLOEXEC, 0660);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) DosWriteAll(fd, line.data(), line.size());
    close(fd);
}

void LogCallAtExit()
{
    if (!call.active) return;
    call.active = false;
    LogCall(call.board, call.address, call.start, MonotonicMs() - call.startMs, "ended with the door");
}

// The dial, with the door's checks going on: false with the outcome when no
// connection was made.
bool DialBoard(Dial& d, const std::string& host, int port, AllowContext& allow)
{
    d.filter = AllowAddress;
    d.filterContext = &allow;
    DialStart(d, host, port, MonotonicMs() + DialTimeLimitMs);
    for (;;) {
        const DialOutcome o = DialStep(d);
        if (o == DialOutcome::Connected) return true;
        if (o != DialOutcome::Pending) return false;
        if (const DoorEnd why = DoorEndDue(EndOnCarrier | EndOnTime); why != DoorEnd::None) {
            DialClose(d);
            DoorEndFor(why);
        }
        while (KbdKeyWaiting()) SysopKey(); // F9 ends the door, F10 chats
        short events = 0;
        int64_t wakeMs = 0;
        const int fd = DialPollFd(d, events, wakeMs);
        if (fd >= 0) IdleWatchExtra(fd, events);
        IdleWakeAt(wakeMs);
        IdleWakeAt(TimeRunsOutMs());
        PlatformIdle();
    }
}

void SayAndWait(const std::string& text)
{
    DoorColor(14, 0);
    DoorWriteLn("");
    DoorWriteLn(text);
    DoorColor(15, 0);
    DoorWrite(PressEnter);
    DoorDropWaitingKeys();
    DoorReadKey();
}

} // namespace

bool CardCallable(const Listing& listing, int slot)
{
    // Without INTERNET=ON the cards are as they always were.
    if (!ConnectSetting || !InternetSetting) return false;
    BoardProtocol protocol;
    std::string host, why;
    int port = 0;
    (void)listing;
    const std::string address = ListerAddress(slot).address;
    return !address.empty() && SplitBoardAddress(address, protocol, host, port, why) &&
           protocol != BoardProtocol::Ssh;
}

void DrawCallInBar()
{
    DoorGotoXY(46, 1);
    DoorColor(0, 7);
    DoorWrite("Call");
    DoorColor(4, 7);
    DoorGotoXY(46, 1);
    DoorWrite("C");
}

void CallListedBoard(int slot)
{
    static bool logAtExit = false;
    if (!logAtExit) {
        ExitProcAdd(LogCallAtExit);
        logAtExit = true;
    }
    const Listing& l = ListerState.table[slot];
    const std::string name = l.bbsName.str();
    const std::string address = ListerAddress(slot).address;
    BoardProtocol protocol;
    std::string host, why;
    int port = 0;
    if (!SplitBoardAddress(address, protocol, host, port, why) || protocol == BoardProtocol::Ssh) return;

    DoorColor(7, 0);
    DoorClrScr();
    DoorColor(15, 0);
    DoorWriteLn("Connecting to " + name + "...");
    const time_t start = time(nullptr);
    const int64_t startMs = MonotonicMs();
    Dial d;
    AllowContext allow{host};
    if (!DialBoard(d, host, port, allow)) {
        const DialOutcome o = d.outcome;
        DialClose(d);
        LogCall(name, address, start, MonotonicMs() - startMs, DialOutcomeName(o));
        SayAndWait(o == DialOutcome::Forbidden ? "This board's address may not be called from here."
                                               : std::string("Could not connect: ") + DialOutcomeName(o) + ".");
        return;
    }
    const int fd = d.fd;
    d.fd = -1;
    DialClose(d);
    call = CallRecord{true, name, address, start, startMs};
    DoorWriteLn("Connected. Press Ctrl+] twice to come back.");
    DoorWriteLn("");
    const RelayEnd end = DoorRelay(fd, protocol == BoardProtocol::Rlogin ? RelayCodec::Rlogin : RelayCodec::Telnet);
    close(fd);
    call.active = false;
    const bool hungUp = end == RelayEnd::BoardHungUp;
    LogCall(name, address, start, MonotonicMs() - startMs, hungUp ? "board hung up" : "caller left");
    DoorColor(7, 0);
    SayAndWait(hungUp ? name + " hung up." : "You left " + name + ".");
}

void ShowCheckedRow(int slot)
{
    CheckRecord r;
    if (!InternetSetting || ListerAddress(slot).address.empty() || !ListerCheckRecord(slot, r) || r.tried == 0)
        return;
    std::string label, date;
    CheckRowText(r, label, date);
    DoorGotoXY(13, CheckedRow);
    DoorColor(14, 0);
    DoorWrite(label);
    DoorColor(15, 0);
    DoorWrite(date);
}
