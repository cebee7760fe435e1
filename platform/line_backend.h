// The line record shared by the line back ends (tty, standard I/O, inherited
// descriptor, memory). Platform internal.
#pragma once
#include "platform/line.h"
#include <atomic>
#include <mutex>
#include <string>
#include <termios.h>

// A memory line (tests): input pushed by the test, output captured.
struct MemoryLine {
    std::mutex lock;
    std::string in;
    std::string out;
    int wakeFd = -1;                 // eventfd, readable while input waits
    std::atomic<bool> carrier{true};
    std::atomic<bool> cts{true};
};

struct Line {
    int comPort = 0;
    LineKind kind = LineKind::Fd;
    std::string target;
    int inFd = -1;
    int outFd = -1;
    bool ownsFds = false;            // opened here, closed by LineClose
    bool isTty = false;
    bool modemLines = false;         // TIOCMGET works: DCD and CTS are real
    std::atomic<bool> hungUp{false};
    std::atomic<bool> dcd{true};     // cached modem lines (modemLines only)
    std::atomic<bool> cts{true};
    bool savedValid = false;         // modes found at open, put back at the end
    termios saved{};
    bool modesValid = false;         // our own raw modes
    termios modes{};
    MemoryLine* mem = nullptr;
};

// Back ends: open fills the record or sets err to the errno text.
bool TtyOpen(Line* line, std::string& err);
void TtyApplyFormat(Line* line, long speed, int dataBits, int parity, int stopBits);
void TtySetModem(Line* line, bool dtr, bool rts);
bool TtyRefreshModem(Line* line);
void TtyMakeRaw(termios& t);
void TtyRestore(Line* line);

bool StdioOpen(Line* line, std::string& err);
void StdioRestore(Line* line);
void StdioForget(Line* line);   // closed: SIGHUP is no longer carrier loss

bool FdOpen(Line* line, int fd, std::string& err);
