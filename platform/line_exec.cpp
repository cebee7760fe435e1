// A child program on a port's line: the door's receiving paused, the line
// (or a telnet relay) as the child's standard input and output, what follows
// read off, the line taken back.
#include "platform/line_backend.h"

#include "platform/clock.h"
#include "platform/exec.h"
#include "platform/exitchain.h"
#include "platform/ports.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// The descriptors of the port's open line for a child program's standard
// input and output; false for none or a line without them (memory). On a
// telnet line both are the child's end of a relay, which ends when receiving
// resumes.
bool ChildFds(int comPort, int& inFd, int& outFd)
{
    Line* line = LineOpenOn(comPort);
    if (!line || line->inFd < 0) return false;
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
void DrainUntilQuiet(int fd)
{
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

} // namespace

int LineRunProgram(int comPort, const std::string& program, const std::vector<std::string>& args, int64_t fileSizeLimit,
                   const DosExecWatch* watch)
{
    PortsPauseReceive();
    DosExecFds fds;
    fds.fileSizeLimit = fileSizeLimit;
    fds.watch = watch;
    int inFd, outFd;
    if (ChildFds(comPort, inFd, outFd)) {
        fds.stdinFd = inFd;
        fds.stdoutFd = outFd;
    }
    int result = DosExecWith(program, args, fds);
    // A door that is ending reads no more keys: nothing to drain.
    if (fds.stdinFd >= 0 && !ExitRequested()) DrainUntilQuiet(fds.stdinFd);
    PortsDropReceived(comPort);
    PortsResumeReceive();
    return result;
}
