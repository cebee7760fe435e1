// An inherited descriptor as a line, typically the caller's telnet socket.
#include "platform/line_backend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

bool FdOpen(Line* line, int fd, std::string& err)
{
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0) {
        err = std::strerror(errno);
        return false;
    }
    // Programs the door starts get the line only when it hands it to them.
    fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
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
bool FdIsTcpSocket(int fd)
{
    int type = 0, domain = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return false;
    len = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return false;
    return domain == AF_INET || domain == AF_INET6;
}
