// The door's standard input and output as a line. A terminal there is set
// raw and given back its modes at every end, fatal signals included.
#include "platform/line_backend.h"
#include "platform/exitchain.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

termios stdinSaved;
volatile sig_atomic_t stdinSavedValid = 0;

// Async-signal-safe: run on a fatal signal as well.
void StdioCrashRestore()
{
    if (stdinSavedValid) tcsetattr(STDIN_FILENO, TCSANOW, &stdinSaved);
}

void StdioRestore(Line* line)
{
    if (!line->savedValid) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &line->saved);
    stdinSavedValid = 0;
}

constexpr LineOps StdioOps = DescriptorOps(StdioRestore);

} // namespace

bool StdioOpen(Line* line, std::string& err)
{
    if (fcntl(STDIN_FILENO, F_GETFL) < 0 || fcntl(STDOUT_FILENO, F_GETFL) < 0) {
        err = std::strerror(errno);
        return false;
    }
    line->ops = StdioOps;
    line->inFd = STDIN_FILENO;
    line->outFd = STDOUT_FILENO;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &line->saved) == 0) {
        line->isTty = true;
        line->savedValid = true;
        stdinSaved = line->saved;
        stdinSavedValid = 1;
        ExitAddCrashRestore(StdioCrashRestore);
        line->modes = line->saved;
        TtyMakeRaw(line->modes);
        tcsetattr(STDIN_FILENO, TCSANOW, &line->modes);
        line->modesValid = true;
    }
    return true;
}
