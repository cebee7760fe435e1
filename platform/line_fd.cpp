// An inherited descriptor as a line, typically the caller's telnet socket:
// the descriptors the door started with, which of them may be a line, and
// the line on one.
#include "platform/line_backend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A terminal gets the modes it had at open.
void FdRestore(Line* line)
{
    if (line->savedValid && line->inFd >= 0) tcsetattr(line->inFd, TCSANOW, &line->saved);
}

constexpr LineOps FdOps = DescriptorOps(FdRestore);

} // namespace

void LineNoteInheritedHandles()
{
    handlesNoted = true;
    for (int fd = 0; fd < NotedHandles; ++fd) {
        struct stat st;
        notedHandles[fd] = NotedHandle{};
        // Close-on-exec means opened here before main (the idle wake
        // descriptor): exec would have closed an inherited one.
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC) && fstat(fd, &st) == 0)
            notedHandles[fd] = NotedHandle{true, st.st_dev, st.st_ino};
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

bool FdOpen(Line* line, int fd, std::string& err)
{
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0) {
        err = std::strerror(errno);
        return false;
    }
    // A number the board did not hand over may be one of the door's own.
    if (LineHandleUse(fd) == HandleUse::NotOpen) {
        err = "not a descriptor the door was started with";
        return false;
    }
    // Programs the door starts get the line only when it hands it to them.
    fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    line->ops = FdOps;
    line->inFd = line->outFd = fd;
    if (isatty(fd) && tcgetattr(fd, &line->saved) == 0) {
        line->isTty = true;
        line->savedValid = true;
        line->modes = line->saved;
        TtyMakeRaw(line->modes);
        tcsetattr(fd, TCSANOW, &line->modes);
        line->modesValid = true;
    }
    return true;
}

// A telnet caller's connection: TCP, as opposed to a socket pair or a Unix
// socket some relay hands over with plain bytes on it.
bool LineIsTcpSocket(int fd)
{
    int type = 0, domain = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return false;
    len = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return false;
    return domain == AF_INET || domain == AF_INET6;
}
