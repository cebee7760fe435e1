// Line opening by kind, the open line of each port, the I/O common to every
// kind of line, and the memory line used by tests.
#include "platform/line_backend.h"
#include "platform/idle.h"
#include "platform/ports.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

MemoryLine* memoryLines[5];
// The open line of each port, for restores and for the hang-up signals.
std::atomic<Line*> openLines[5];

bool ValidPort(int comPort)
{
    return comPort >= 1 && comPort <= 4;
}

MemoryLine* MemoryFor(int comPort)
{
    if (!memoryLines[comPort]) {
        memoryLines[comPort] = new MemoryLine; // kept for the whole run
        memoryLines[comPort]->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    return memoryLines[comPort];
}

void Signal(int fd)
{
    uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) { /* counter full: already signalled */
    }
}

bool ParseFdTarget(const std::string& target, int& fd)
{
    if (target.size() < 4 || target.compare(0, 3, "fd:") != 0) return false;
    fd = 0;
    for (size_t i = 3; i < target.size(); ++i) {
        if (target[i] < '0' || target[i] > '9' || fd > 100000) return false;
        fd = fd * 10 + (target[i] - '0');
    }
    return true;
}

} // namespace

Line* LineOpenOn(int comPort)
{
    return ValidPort(comPort) ? openLines[comPort].load() : nullptr;
}

// Async-signal-safe: the atomics only.
bool LinesHangUpAll()
{
    bool onLine = false;
    for (int p = 1; p <= 4; ++p) {
        Line* line = openLines[p].load();
        if (line && line->kind != LineKind::Memory) {
            line->hungUp.store(true);
            onLine = true;
        }
    }
    return onLine;
}

bool LineIsTcpSocket(int fd)
{
    return FdIsTcpSocket(fd);
}

namespace {
constexpr int NotedHandles = 1024;
struct NotedHandle {
    bool open = false;
    dev_t dev = 0;
    ino_t ino = 0;
};
NotedHandle notedHandles[NotedHandles];
bool handlesNoted = false;

bool SameTerminal(int fd, const struct stat& st)
{
    struct stat other;
    return isatty(fd) && fstat(fd, &other) == 0 && other.st_rdev == st.st_rdev;
}
} // namespace

void LineNoteInheritedHandles()
{
    handlesNoted = true;
    for (int fd = 0; fd < NotedHandles; ++fd) {
        struct stat st;
        notedHandles[fd] = NotedHandle{};
        if (fstat(fd, &st) == 0) notedHandles[fd] = NotedHandle{true, st.st_dev, st.st_ino};
    }
}

HandleUse LineHandleUse(int fd)
{
    struct stat st;
    if (fd < 0 || fd >= NotedHandles || fstat(fd, &st) != 0) return HandleUse::NotOpen;
    // Without the note (tests) any open descriptor counts as inherited.
    if (handlesNoted &&
        (!notedHandles[fd].open || notedHandles[fd].dev != st.st_dev || notedHandles[fd].ino != st.st_ino))
        return HandleUse::NotOpen;
    const bool terminal = isatty(fd);
    if (!S_ISSOCK(st.st_mode) && !terminal) return HandleUse::NotSocketOrTerminal;
    if (terminal && (SameTerminal(STDIN_FILENO, st) || SameTerminal(STDOUT_FILENO, st)))
        return HandleUse::SysopTerminal;
    return HandleUse::Line;
}

void LineBindMemory(int comPort)
{
    if (!ValidPort(comPort)) return;
    LineConfigEnsure();
    MemoryLine* mem = MemoryFor(comPort);
    {
        std::lock_guard<std::mutex> g(mem->lock);
        mem->in.clear();
        mem->out.clear();
    }
    mem->carrier = true;
    mem->cts = true;
    LineConfigBindMemory(comPort);
    PortsLineRebound(comPort);
}

std::string LineTakeOutput(int comPort)
{
    if (!ValidPort(comPort) || !memoryLines[comPort]) return "";
    PortsDrainOutput(2000);
    MemoryLine* mem = memoryLines[comPort];
    std::lock_guard<std::mutex> g(mem->lock);
    std::string out;
    out.swap(mem->out);
    return out;
}

void LinePushInput(int comPort, const std::string& bytes)
{
    if (!ValidPort(comPort)) return;
    MemoryLine* mem = MemoryFor(comPort);
    {
        std::lock_guard<std::mutex> g(mem->lock);
        mem->in += bytes;
    }
    Signal(mem->wakeFd);
}

void LineSetCarrier(int comPort, bool carrier)
{
    if (!ValidPort(comPort)) return;
    MemoryFor(comPort)->carrier = carrier;
    PlatformWake();
}

void LineSetCts(int comPort, bool cts)
{
    if (!ValidPort(comPort)) return;
    MemoryFor(comPort)->cts = cts;
    PlatformWake();
}

Line* LineOpen(int comPort, std::string& why)
{
    if (!ValidPort(comPort)) return nullptr;
    std::string target = LineTarget(comPort);
    // telnet:fd:N or telnet:stdio: a board that passes raw telnet on a
    // descriptor the door could not tell apart from plain bytes; raw:fd:N a
    // TCP connection whose telnet the board has taken care of.
    bool memory = LineConfigIsMemory(comPort);
    const std::string telnetPrefix = LineTelnetPrefix, rawPrefix = LineRawPrefix;
    bool telnet = !memory && target.compare(0, telnetPrefix.size(), telnetPrefix) == 0;
    bool raw = !memory && target.compare(0, rawPrefix.size(), rawPrefix) == 0;
    Line* line = new Line;
    line->comPort = comPort;
    line->target = telnet ? target.substr(telnetPrefix.size()) : raw ? target.substr(rawPrefix.size()) : target;
    std::string err;
    bool ok;
    int fd;
    if (LineConfigIsMemory(comPort)) {
        line->kind = LineKind::Memory;
        line->mem = MemoryFor(comPort);
        ok = true;
    } else if (line->target == "stdio") {
        line->kind = LineKind::Stdio;
        ok = StdioOpen(line, err);
    } else if (ParseFdTarget(line->target, fd)) {
        line->kind = LineKind::Fd;
        ok = FdOpen(line, fd, err);
        telnet = telnet || (ok && !raw && FdIsTcpSocket(fd)); // a caller's telnet connection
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

void LineRestoreAll()
{
    for (int p = 1; p <= 4; ++p) {
        Line* line = openLines[p].load();
        if (!line) continue;
        if (line->kind == LineKind::Tty)
            TtyRestore(line);
        else if (line->kind != LineKind::Memory)
            StdioRestore(line);
    }
}

void LineClose(Line* line)
{
    if (!line) return;
    if (openLines[line->comPort].load() == line) openLines[line->comPort] = nullptr;
    TelnetRelayStop(line);
    if (line->kind == LineKind::Tty)
        TtyRestore(line);
    else if (line->kind != LineKind::Memory)
        StdioRestore(line);
    if (line->ownsFds && line->inFd >= 0) close(line->inFd);
    delete line;
}

int LineInputFd(const Line* line)
{
    return line->kind == LineKind::Memory ? line->mem->wakeFd : line->inFd;
}

int LineRead(Line* line, uint8_t* buf, int max)
{
    if (max <= 0) return 0;
    if (line->kind == LineKind::Memory) {
        MemoryLine* mem = line->mem;
        uint64_t count;
        if (read(mem->wakeFd, &count, sizeof count) < 0) { /* nothing signalled */
        }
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
    return -1; // end of input or a hang-up error
}

int LineWrite(Line* line, const uint8_t* buf, int len)
{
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

bool LineCarrier(const Line* line)
{
    if (line->kind == LineKind::Memory) return line->mem->carrier;
    if (line->hungUp) return false;
    return line->modemLines ? line->dcd.load() : true;
}

bool LineCts(const Line* line)
{
    if (line->kind == LineKind::Memory) return line->mem->cts;
    if (line->hungUp) return false;
    return line->modemLines ? line->cts.load() : true;
}

void LineHangUp(Line* line)
{
    if (!line->hungUp.exchange(true)) PlatformWake();
}

bool LineHungUp(const Line* line)
{
    return line->hungUp;
}

bool LineHasModemLines(const Line* line)
{
    return line->modemLines;
}

bool LineRefreshModem(Line* line)
{
    return line->modemLines ? TtyRefreshModem(line) : false;
}

void LineSetModem(Line* line, bool dtr, bool rts)
{
    if (line->modemLines) TtySetModem(line, dtr, rts);
}

void LineSetFormat(Line* line, long speed, int dataBits, int parity, int stopBits)
{
    if (line->kind == LineKind::Tty && line->isTty) TtyApplyFormat(line, speed, dataBits, parity, stopBits);
}

void LineReapplyModes(Line* line)
{
    TelnetRelayStop(line);
    if (line->modesValid && line->inFd >= 0) tcsetattr(line->inFd, TCSANOW, &line->modes);
}
