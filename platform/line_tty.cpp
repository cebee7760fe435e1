// A tty device as a line: opened without becoming the controlling terminal,
// raw, speed and format from the UART, DTR/RTS and DCD/CTS on its modem lines.
#include "platform/line_backend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct SpeedCode {
    long speed;
    speed_t code;
};
constexpr SpeedCode Speeds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Divisor speeds such as 14400 or 28800 have no termios code: take the
// nearest one.
speed_t NearestSpeed(long speed)
{
    speed_t best = B9600;
    long bestGap = -1;
    for (const SpeedCode& s : Speeds) {
        long gap = s.speed > speed ? s.speed - speed : speed - s.speed;
        if (bestGap < 0 || gap < bestGap) {
            best = s.code;
            bestGap = gap;
        }
    }
    return best;
}

void TtyApplyFormat(Line* line, long speed, int dataBits, int parity, int stopBits)
{
    if (!line->isTty || !line->modesValid) return;
    termios& t = line->modes;
    if (speed > 0) {
        speed_t code = NearestSpeed(speed);
        cfsetispeed(&t, code);
        cfsetospeed(&t, code);
    }
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= dataBits == 5 ? CS5 : dataBits == 6 ? CS6 : dataBits == 7 ? CS7 : CS8;
    if (parity == 1) t.c_cflag |= PARENB;
    if (parity == 2) t.c_cflag |= PARENB | PARODD;
    if (stopBits == 2) t.c_cflag |= CSTOPB;
    tcsetattr(line->inFd, TCSANOW, &t);
}

void TtySetModem(Line* line, bool dtr, bool rts)
{
    if (!line->modemLines) return;
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (on) ioctl(line->inFd, TIOCMBIS, &on);
    if (off) ioctl(line->inFd, TIOCMBIC, &off);
}

bool TtyRefreshModem(Line* line)
{
    if (!line->modemLines) return false;
    int status;
    if (ioctl(line->inFd, TIOCMGET, &status) != 0) {
        if (errno == EIO) LineHangUp(line);
        return false;
    }
    bool dcd = (status & TIOCM_CD) != 0, cts = (status & TIOCM_CTS) != 0;
    bool changed = dcd != line->dcd.exchange(dcd);
    changed = (cts != line->cts.exchange(cts)) || changed;
    return changed;
}

// Give back the input and output modes found at open; speed, format and
// the modem lines stay as the door left them (DTR on).
void TtyRestore(Line* line)
{
    if (!line->savedValid || line->inFd < 0) return;
    termios t = line->modes;
    t.c_iflag = line->saved.c_iflag;
    t.c_oflag = line->saved.c_oflag;
    t.c_lflag = line->saved.c_lflag;
    std::memcpy(t.c_cc, line->saved.c_cc, sizeof t.c_cc);
    tcsetattr(line->inFd, TCSANOW, &t);
}

constexpr LineOps TtyOps = DescriptorOps(TtyRestore, TtyApplyFormat, TtySetModem, TtyRefreshModem);

} // namespace

void TtyMakeRaw(termios& t)
{
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool TtyOpen(Line* line, std::string& err)
{
    // Non-blocking so the open does not wait for carrier; reads and writes
    // then block as usual (the receiver polls first).
    int fd = open(line->target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = std::strerror(errno);
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    line->ops = TtyOps;
    line->inFd = line->outFd = fd;
    line->ownsFds = true;
    if (isatty(fd) && tcgetattr(fd, &line->saved) == 0) {
        line->isTty = true;
        line->savedValid = true;
        line->modes = line->saved;
        TtyMakeRaw(line->modes);
        // Carrier is read from DCD, not enforced by the kernel; the modem
        // keeps the call when the line is closed (no hang-up on close).
        line->modes.c_cflag |= CLOCAL | CREAD;
        line->modes.c_cflag &= ~(HUPCL | CRTSCTS);
        tcsetattr(fd, TCSANOW, &line->modes);
        line->modesValid = true;
        int status;
        if (ioctl(fd, TIOCMGET, &status) == 0) {
            line->modemLines = true;
            line->dcd = (status & TIOCM_CD) != 0;
            line->cts = (status & TIOCM_CTS) != 0;
        }
    }
    return true;
}
