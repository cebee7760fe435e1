// Line opening by kind, the open line of each port, and the I/O shared by
// every kind of line: each call goes to the operations the kind's open set.
#include "platform/line_backend.h"
#include "platform/wake.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The open line of each port, for restores and for the hang-up signals.
std::atomic<Line*> openLines[5];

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

void Restore(Line* line)
{
    if (line->ops.restore) line->ops.restore(line);
}

bool IsSocket(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// The same file as fd, opened again non-blocking (a tty or a pipe), or -1.
// The board's own descriptor keeps its blocking mode.
int OpenNonBlocking(int fd, int mode)
{
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int now = open(self.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (now < 0) return -1;
    struct stat a, b;
    if (fstat(fd, &a) != 0 || fstat(now, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
        close(now);
        return -1;
    }
    return now;
}

void DescriptorOpenNow(Line* line)
{
    line->inSocket = IsSocket(line->inFd);
    line->outSocket = IsSocket(line->outFd);
    if (line->inFd == line->outFd && !line->inSocket) {
        line->nowInFd = line->nowOutFd = OpenNonBlocking(line->inFd, O_RDWR);
    } else {
        if (!line->inSocket) line->nowInFd = OpenNonBlocking(line->inFd, O_RDONLY);
        if (!line->outSocket) line->nowOutFd = OpenNonBlocking(line->outFd, O_WRONLY);
    }
    line->readsNow = line->inSocket || line->nowInFd >= 0;
}

void DescriptorCloseNow(Line* line)
{
    if (line->nowInFd >= 0) close(line->nowInFd);
    if (line->nowOutFd >= 0 && line->nowOutFd != line->nowInFd) close(line->nowOutFd);
    line->nowInFd = line->nowOutFd = -1;
}

} // namespace

Line* LineOpenOn(int comPort)
{
    return LineValidPort(comPort) ? openLines[comPort].load() : nullptr;
}

bool LineCallerWindow(int comPort, int& cols, int& rows)
{
    Line* line = LineOpenOn(comPort);
    uint32_t window = line ? line->window.load() : 0;
    cols = static_cast<int>(window >> 16);
    rows = static_cast<int>(window & 0xFFFF);
    return cols > 0 && rows > 0;
}

// Async-signal-safe: the atomics only.
bool LinesHangUpAll()
{
    bool onLine = false;
    for (int p = 1; p <= 4; ++p) {
        Line* line = openLines[p].load();
        if (line && line->ops.signalHangsUp) {
            line->hungUp.store(true);
            onLine = true;
        }
    }
    return onLine;
}

Line* LineOpen(int comPort, std::string& why)
{
    if (!LineValidPort(comPort)) return nullptr;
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
    if (memory) {
        ok = MemoryOpen(line, err);
    } else if (line->target == "stdio") {
        ok = StdioOpen(line, err);
    } else if (ParseFdTarget(line->target, fd)) {
        ok = FdOpen(line, fd, err);
        telnet = telnet || (ok && !raw && LineIsTcpSocket(fd)); // a caller's telnet connection
    } else {
        ok = TtyOpen(line, err);
    }
    if (!ok && target == LineDropFileTarget)
        err = "only DOOR32.SYS names a descriptor"; // another drop file, nothing to take it from
    if (!ok) {
        why = "Unable to open COM" + std::to_string(comPort) + " line '" + target + "': " + err;
        delete line;
        return nullptr;
    }
    if (line->inFd >= 0) DescriptorOpenNow(line);
    openLines[comPort] = line;
    if (telnet) TelnetLineStart(line);
    return line;
}

void LineRestoreAll()
{
    for (int p = 1; p <= 4; ++p) {
        Line* line = openLines[p].load();
        if (line) Restore(line);
    }
}

void LineClose(Line* line)
{
    if (!line) return;
    if (openLines[line->comPort].load() == line) openLines[line->comPort] = nullptr;
    TelnetRelayStop(line);
    Restore(line);
    DescriptorCloseNow(line);
    if (line->ownsFds && line->inFd >= 0) close(line->inFd);
    delete line;
}

int LineInputFd(const Line* line)
{
    return line->ops.inputFd(line);
}

int LineRead(Line* line, uint8_t* buf, int max)
{
    return max > 0 ? line->ops.read(line, buf, max) : 0;
}

bool LineReadsNow(const Line* line)
{
    return line->readsNow;
}

bool LineAnswersFull(const Line* line)
{
    return line->answersFull.load();
}

bool LineWritesNow(const Line* line)
{
    return line->mem || line->outSocket || line->nowOutFd >= 0;
}

int LineOutputFd(const Line* line)
{
    if (line->mem) return LineInputFd(line);
    return line->nowOutFd >= 0 ? line->nowOutFd : line->outFd;
}

bool LineOutputWaiting(const Line* line)
{
    return line->telnet && (line->answersPending.load() || line->outWaitingAny);
}

int LineFlushOutput(Line* line)
{
    return line->telnet ? TelnetFlushOutput(line) : 1;
}

int LineWrite(Line* line, const uint8_t* buf, int len)
{
    return line->ops.write(line, buf, len);
}

int LineWriteNow(Line* line, const uint8_t* buf, int len)
{
    return line->ops.writeNow ? line->ops.writeNow(line, buf, len) : 0;
}

bool LineCarrier(const Line* line)
{
    return line->ops.carrier(line);
}

bool LineCts(const Line* line)
{
    return line->ops.cts(line);
}

int LineModem(const Line* line)
{
    return line->ops.modem(line);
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
    return line->ops.refreshModem ? line->ops.refreshModem(line) : false;
}

void LineSetModem(Line* line, bool dtr, bool rts)
{
    if (line->ops.setModem) line->ops.setModem(line, dtr, rts);
}

void LineSetFormat(Line* line, long speed, int dataBits, int parity, int stopBits)
{
    if (line->ops.setFormat) line->ops.setFormat(line, speed, dataBits, parity, stopBits);
}

void LineReapplyModes(Line* line)
{
    TelnetRelayStop(line);
    if (line->modesValid && line->inFd >= 0) tcsetattr(line->inFd, TCSANOW, &line->modes);
}

int DescriptorInputFd(const Line* line)
{
    return line->inFd;
}

int DescriptorRead(Line* line, uint8_t* buf, int max)
{
    ssize_t r = line->inSocket       ? recv(line->inFd, buf, max, MSG_DONTWAIT)
                : line->nowInFd >= 0 ? read(line->nowInFd, buf, max)
                                     : read(line->inFd, buf, max); // after a poll, by the receiver alone
    if (r > 0) return static_cast<int>(r);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return -1; // end of input or a hang-up error
}

int DescriptorWrite(Line* line, const uint8_t* buf, int len)
{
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

int DescriptorWriteNow(Line* line, const uint8_t* buf, int len)
{
    ssize_t w;
    if (line->outSocket)
        w = send(line->outFd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    else if (line->nowOutFd >= 0)
        w = write(line->nowOutFd, buf, len);
    else
        return 0;
    if (w >= 0) return static_cast<int>(w);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

// Without modem lines a descriptor has carrier and CTS until it hangs up.
bool DescriptorCarrier(const Line* line)
{
    if (line->hungUp) return false;
    return line->modemLines ? line->dcd.load() : true;
}

bool DescriptorCts(const Line* line)
{
    if (line->hungUp) return false;
    return line->modemLines ? line->cts.load() : true;
}

int DescriptorModem(const Line* line)
{
    if (line->hungUp) return 0;
    if (!line->modemLines) return LineModemCts | LineModemCarrier;
    return (line->cts.load() ? LineModemCts : 0) | (line->dcd.load() ? LineModemCarrier : 0);
}
