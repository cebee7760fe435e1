// An inherited descriptor as a line, typically the caller's telnet socket.
#include "platform/line_backend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
