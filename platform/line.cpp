// Port bindings (PORTS.CFG), line opening and the I/O common to every kind
// of line; the hang-up signals; the memory line used by tests.
#include "platform/line_backend.h"
#include "platform/clock.h"
#include "platform/dosfiles.h"
#include "platform/exec.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/ports.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

std::string boundTarget[5];
bool boundByHand[5];           // LineBind: PORTS.CFG does not override it
bool memoryBound[5];
bool configLoaded = false;
MemoryLine* memoryLines[5];
// The open line of each port, for restores and for the hang-up signals.
std::atomic<Line*> openLines[5];

constexpr const char* MemoryTarget = "memory";
constexpr const char* TelnetPrefix = "telnet:";

bool ValidPort(int comPort) { return comPort >= 1 && comPort <= 4; }

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return s.substr(a, b - a);
}

void EnsureConfig() {
    if (!configLoaded) LineLoadPortsConfig();
}

MemoryLine* MemoryFor(int comPort) {
    if (!memoryLines[comPort]) {
        memoryLines[comPort] = new MemoryLine;   // kept for the whole run
        memoryLines[comPort]->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    return memoryLines[comPort];
}

void Signal(int fd) {
    uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) { /* counter full: already signalled */ }
}

bool ParseFdTarget(const std::string& target, int& fd) {
    if (target.size() < 4 || target.compare(0, 3, "fd:") != 0) return false;
    fd = 0;
    for (size_t i = 3; i < target.size(); ++i) {
        if (target[i] < '0' || target[i] > '9' || fd > 100000) return false;
        fd = fd * 10 + (target[i] - '0');
    }
    return true;
}

bool IsStdioTarget(const std::string& target) {
    return target == "stdio" || target == std::string(TelnetPrefix) + "stdio";
}

// ---- Hang-up signals ----
// SIGHUP and SIGPIPE are carrier loss on every open line; with no line open,
// and for SIGTERM always, the door ends at its next wait. The handler only
// sets flags (and tells a running child program to end), so a save of the
// listing file is never cut short.

volatile sig_atomic_t endAtNextWait = 0;
bool signalsRouted = false;

void HangUpSignal(int sig) {
    bool onLine = false;
    for (int p = 1; p <= 4; ++p) {
        Line* line = openLines[p].load();
        if (line && line->kind != LineKind::Memory) {
            line->hungUp.store(true);
            onLine = true;
        }
    }
    if (sig == SIGTERM || !onLine) endAtNextWait = 1;
    ExitRequest();
    DosExecEndChild();
    PlatformWake();
}

// Runs at every wait (the idle call, a delay, the start of a child program).
// A signal during the exit changes nothing.
void HaltAtWait() {
    if (!endAtNextWait || ExitInProgress()) return;
    endAtNextWait = 0;
    Halt(0);
}

void RouteHangUpSignals() {
    if (signalsRouted) return;
    signalsRouted = true;
    ExitSetSignalHandler(SIGHUP, HangUpSignal);
    ExitSetSignalHandler(SIGTERM, HangUpSignal);
    ExitSetSignalHandler(SIGPIPE, HangUpSignal);
    IdleAddFlushHook(HaltAtWait);
}

}  // namespace

void LineLoadPortsConfig() {
    RouteHangUpSignals();
    configLoaded = true;
    for (int p = 1; p <= 4; ++p)
        if (!boundByHand[p]) boundTarget[p].clear();
    FILE* f = std::fopen(DosPath("PORTS.CFG").c_str(), "rb");
    if (!f) return;
    std::string text;
    while (ReadTextLine(f, text, 1024)) {
        std::string line = Trim(text);
        if (line.size() < 6) continue;
        if ((line[0] != 'C' && line[0] != 'c') || (line[1] != 'O' && line[1] != 'o') ||
            (line[2] != 'M' && line[2] != 'm'))
            continue;
        int port = line[3] - '0';
        size_t eq = line.find('=');
        if (!ValidPort(port) || eq == std::string::npos || Trim(line.substr(4, eq - 4)) != "") continue;
        std::string target = Trim(line.substr(eq + 1));
        if (!target.empty() && !boundByHand[port]) boundTarget[port] = target;
    }
    std::fclose(f);
}

void LineBind(int comPort, const std::string& target) {
    if (!ValidPort(comPort)) return;
    EnsureConfig();
    boundTarget[comPort] = target;
    boundByHand[comPort] = !target.empty();
    memoryBound[comPort] = false;
    PortsLineRebound(comPort);
}

std::string LineTarget(int comPort) {
    if (!ValidPort(comPort)) return "";
    EnsureConfig();
    if (memoryBound[comPort]) return MemoryTarget;
    if (!boundTarget[comPort].empty()) return boundTarget[comPort];
    return "/dev/ttyS" + std::to_string(comPort - 1);
}

bool LinePortConfigured(int comPort) {
    if (!ValidPort(comPort)) return false;
    EnsureConfig();
    return memoryBound[comPort] || !boundTarget[comPort].empty();
}

bool LineUsesStdio() {
    for (int p = 1; p <= 4; ++p)
        if (IsStdioTarget(LineTarget(p))) return true;
    return false;
}

bool LineIsTcpSocket(int fd) { return FdIsTcpSocket(fd); }

void LineBindMemory(int comPort) {
    if (!ValidPort(comPort)) return;
    EnsureConfig();
    MemoryLine* mem = MemoryFor(comPort);
    {
        std::lock_guard<std::mutex> g(mem->lock);
        mem->in.clear();
        mem->out.clear();
    }
    mem->carrier = true;
    mem->cts = true;
    memoryBound[comPort] = true;
    PortsLineRebound(comPort);
}

std::string LineTakeOutput(int comPort) {
    if (!ValidPort(comPort) || !memoryLines[comPort]) return "";
    PortsDrainOutput(2000);
    MemoryLine* mem = memoryLines[comPort];
    std::lock_guard<std::mutex> g(mem->lock);
    std::string out;
    out.swap(mem->out);
    return out;
}

void LinePushInput(int comPort, const std::string& bytes) {
    if (!ValidPort(comPort)) return;
    MemoryLine* mem = MemoryFor(comPort);
    {
        std::lock_guard<std::mutex> g(mem->lock);
        mem->in += bytes;
    }
    Signal(mem->wakeFd);
}

void LineSetCarrier(int comPort, bool carrier) {
    if (!ValidPort(comPort)) return;
    MemoryFor(comPort)->carrier = carrier;
    PlatformWake();
}

void LineSetCts(int comPort, bool cts) {
    if (!ValidPort(comPort)) return;
    MemoryFor(comPort)->cts = cts;
    PlatformWake();
}

namespace {

// The descriptors of the port's open line for a child program's standard
// input and output; false for a memory line or none. On a telnet line both
// are the child's end of a relay, which ends when receiving resumes.
bool ChildFds(int comPort, int& inFd, int& outFd) {
    if (!ValidPort(comPort)) return false;
    Line* line = openLines[comPort].load();
    if (!line || line->kind == LineKind::Memory || line->inFd < 0) return false;
    if (line->telnet) {
        int childFd;
        if (!TelnetRelayStart(line, childFd)) return false;
        inFd = outFd = childFd;
        return true;
    }
    inFd = line->inFd;
    outFd = line->outFd;
    return true;
}

// What the caller's side sent after the program stopped listening (the end
// of a batch, cancel bytes of an aborted transfer): read until the line has
// been quiet a moment.
void DrainUntilQuiet(int fd) {
    constexpr int QuietMs = 300;
    constexpr int64_t MostMs = 3000;
    const int64_t end = MonotonicMs() + MostMs;
    uint8_t buf[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, QuietMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(p.revents & POLLIN)) return;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) return;
        if (MonotonicMs() > end) return;
    }
}

}  // namespace

int LineRunProgram(int comPort, const std::string& program, const std::vector<std::string>& args) {
    PortsPauseReceive();
    DosExecFds fds;
    int inFd, outFd;
    if (ChildFds(comPort, inFd, outFd)) {
        fds.stdinFd = inFd;
        fds.stdoutFd = outFd;
    }
    int result = DosExecWith(program, args, fds);
    if (fds.stdinFd >= 0) DrainUntilQuiet(fds.stdinFd);
    if (ValidPort(comPort)) PortsDropReceived(comPort);
    PortsResumeReceive();
    return result;
}

Line* LineOpen(int comPort, std::string& why) {
    if (!ValidPort(comPort)) return nullptr;
    std::string target = LineTarget(comPort);
    // telnet:fd:N or telnet:stdio: a board that passes raw telnet on a
    // descriptor the door could not tell apart from plain bytes.
    bool telnet = target.compare(0, 7, TelnetPrefix) == 0 && !memoryBound[comPort];
    Line* line = new Line;
    line->comPort = comPort;
    line->target = telnet ? target.substr(7) : target;
    std::string err;
    bool ok;
    int fd;
    if (memoryBound[comPort]) {
        line->kind = LineKind::Memory;
        line->mem = MemoryFor(comPort);
        ok = true;
    } else if (line->target == "stdio") {
        line->kind = LineKind::Stdio;
        ok = StdioOpen(line, err);
    } else if (ParseFdTarget(line->target, fd)) {
        line->kind = LineKind::Fd;
        ok = FdOpen(line, fd, err);
        telnet = telnet || (ok && FdIsTcpSocket(fd));   // a caller's telnet connection
    } else {
        line->kind = LineKind::Tty;
        ok = TtyOpen(line, err);
    }
    if (!ok) {
        why = "Unable to open COM" + std::to_string(comPort) + " line '" + target + "': " + err;
        delete line;
        return nullptr;
    }
    openLines[comPort] = line;
    if (telnet) TelnetLineStart(line);
    return line;
}

void LineRestoreAll() {
    for (int p = 1; p <= 4; ++p) {
        Line* line = openLines[p].load();
        if (!line) continue;
        if (line->kind == LineKind::Tty) TtyRestore(line);
        else if (line->kind != LineKind::Memory) StdioRestore(line);
    }
}

void LineClose(Line* line) {
    if (!line) return;
    if (openLines[line->comPort].load() == line) openLines[line->comPort] = nullptr;
    TelnetRelayStop(line);
    if (line->kind == LineKind::Tty) TtyRestore(line);
    else if (line->kind != LineKind::Memory) StdioRestore(line);
    if (line->ownsFds && line->inFd >= 0) close(line->inFd);
    delete line;
}

int LineInputFd(const Line* line) {
    return line->kind == LineKind::Memory ? line->mem->wakeFd : line->inFd;
}

int LineRead(Line* line, uint8_t* buf, int max) {
    if (max <= 0) return 0;
    if (line->kind == LineKind::Memory) {
        MemoryLine* mem = line->mem;
        uint64_t count;
        if (read(mem->wakeFd, &count, sizeof count) < 0) { /* nothing signalled */ }
        std::lock_guard<std::mutex> g(mem->lock);
        int n = static_cast<int>(std::min<size_t>(max, mem->in.size()));
        std::memcpy(buf, mem->in.data(), n);
        mem->in.erase(0, n);
        if (!mem->in.empty()) Signal(mem->wakeFd);
        return n;
    }
    ssize_t r = read(line->inFd, buf, max);
    if (r > 0 && line->telnet) {
        std::string reply;
        int n = TelnetDecode(line->telnetState, buf, static_cast<int>(r), reply);
        line->telnetBinary = TelnetSendsBinary(line->telnetState);
        if (!reply.empty() && !TelnetWriteAll(line, reply)) return -1;
        return n;
    }
    if (r > 0) return static_cast<int>(r);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return -1;   // end of input or a hang-up error
}

int LineWrite(Line* line, const uint8_t* buf, int len) {
    if (line->kind == LineKind::Memory) {
        std::lock_guard<std::mutex> g(line->mem->lock);
        line->mem->out.append(reinterpret_cast<const char*>(buf), len);
        return len;
    }
    if (line->telnet) {
        std::string out;
        TelnetEncode(line->telnetBinary, buf, len, out);
        return TelnetWriteAll(line, out) ? len : -1;
    }
    for (;;) {
        ssize_t w = write(line->outFd, buf, len);
        if (w >= 0) return static_cast<int>(w);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Someone made the descriptor non-blocking: wait until it takes more.
            pollfd p{line->outFd, POLLOUT, 0};
            poll(&p, 1, 1000);
            return 0;
        }
        return -1;
    }
}

bool LineCarrier(const Line* line) {
    if (line->kind == LineKind::Memory) return line->mem->carrier;
    if (line->hungUp) return false;
    return line->modemLines ? line->dcd.load() : true;
}

bool LineCts(const Line* line) {
    if (line->kind == LineKind::Memory) return line->mem->cts;
    if (line->hungUp) return false;
    return line->modemLines ? line->cts.load() : true;
}

void LineHangUp(Line* line) {
    if (!line->hungUp.exchange(true)) PlatformWake();
}

bool LineHungUp(const Line* line) { return line->hungUp; }

bool LineHasModemLines(const Line* line) { return line->modemLines; }

bool LineRefreshModem(Line* line) {
    return line->modemLines ? TtyRefreshModem(line) : false;
}

void LineSetModem(Line* line, bool dtr, bool rts) {
    if (line->modemLines) TtySetModem(line, dtr, rts);
}

void LineSetFormat(Line* line, long speed, int dataBits, int parity, int stopBits) {
    if (line->kind == LineKind::Tty && line->isTty) TtyApplyFormat(line, speed, dataBits, parity, stopBits);
}

void LineReapplyModes(Line* line) {
    TelnetRelayStop(line);
    if (line->modesValid && line->inFd >= 0) tcsetattr(line->inFd, TCSANOW, &line->modes);
}
