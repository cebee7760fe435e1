// The line record shared by the line back ends (tty, standard I/O, inherited
// descriptor, memory). Platform internal.
#pragma once
#include "platform/line.h"
#include "platform/telnet.h"
#include <atomic>
#include <mutex>
#include <string>
#include <termios.h>

// A memory line (tests): input pushed by the test, output captured.
struct MemoryLine {
    std::mutex lock;
    std::string in;
    std::string out;
    int wakeFd = -1; // eventfd, readable while input waits
    std::atomic<bool> carrier{true};
    std::atomic<bool> cts{true};
};

struct Line {
    int comPort = 0;
    LineKind kind = LineKind::Fd;
    std::string target;
    int inFd = -1;
    int outFd = -1;
    bool ownsFds = false; // opened here, closed by LineClose
    bool isTty = false;
    bool modemLines = false; // TIOCMGET works: DCD and CTS are real
    std::atomic<bool> hungUp{false};
    std::atomic<bool> dcd{true}; // cached modem lines (modemLines only)
    std::atomic<bool> cts{true};
    bool savedValid = false; // modes found at open, put back at the end
    termios saved{};
    bool modesValid = false; // our own raw modes
    termios modes{};
    MemoryLine* mem = nullptr;

    // Telnet (a TCP socket, or a target written telnet:...). The state is
    // used by the receiver, or by the child relay while receiving pauses.
    bool telnet = false;
    TelnetState telnetState;
    std::atomic<bool> telnetBinary{false}; // the door may send 8-bit
    std::mutex writeLock;                  // answers and door output stay whole
    struct ChildRelay* relay = nullptr;    // a child program's end of the line
};

constexpr const char* LineTelnetPrefix = "telnet:";
// raw:fd:N: plain bytes even on a TCP connection (the board speaks telnet).
constexpr const char* LineRawPrefix = "raw:";

// The bindings (ports_config.cpp): PORTS.CFG read once, a port bound to memory.
void LineConfigEnsure();
void LineConfigBindMemory(int comPort);
bool LineConfigIsMemory(int comPort);

// The open line of a port, or nullptr; every open line but a memory one marked
// hung up, true when there was one (async-signal-safe).
Line* LineOpenOn(int comPort);
bool LinesHangUpAll();

// SIGHUP, SIGTERM and SIGPIPE as hang-ups (hangup.cpp); once.
void HangUpSignalsRoute();

// Back ends: open fills the record or sets err to the errno text.
bool TtyOpen(Line* line, std::string& err);
void TtyApplyFormat(Line* line, long speed, int dataBits, int parity, int stopBits);
void TtySetModem(Line* line, bool dtr, bool rts);
bool TtyRefreshModem(Line* line);
void TtyMakeRaw(termios& t);
void TtyRestore(Line* line);

bool StdioOpen(Line* line, std::string& err);
// Also gives an fd: line that is a terminal its modes back.
void StdioRestore(Line* line);

bool FdOpen(Line* line, int fd, std::string& err);
bool FdIsTcpSocket(int fd);

// Telnet on a line: the opening offers, and a relay that gives a child
// program the line's plain bytes while the door's receiving pauses.
bool TelnetLineStart(Line* line);
bool TelnetWriteAll(Line* line, const std::string& bytes);
bool TelnetRelayStart(Line* line, int& childFd);
void TelnetRelayStop(Line* line);
