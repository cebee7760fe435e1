// The run-time I/O error stop and DOS error numbers.
#include "platform/runerror.h"

#include "platform/exitchain.h"
#include "platform/render.h"
#include "platform/screen.h"

#include <cerrno>
#include <string>
#include <unistd.h>

int DosErrorFromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case ENOENT: return 2; // file not found
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3; // path not found
    case EMFILE:
    case ENFILE: return 4; // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY: return 5; // access denied
    case EBADF: return 103; // file not open
    case EXDEV: return 17;  // not the same device
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return 101; // disk write error
    default: return 100;     // disk read error
    }
}

static const char* DosErrorText(int dosError)
{
    switch (dosError) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid file handle";
    case 12: return "invalid file access code";
    case 15: return "invalid drive number";
    case 16: return "cannot remove current directory";
    case 17: return "cannot rename across drives";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 102: return "file not assigned";
    case 103: return "file not open";
    case 104: return "file not open for input";
    case 105: return "file not open for output";
    case 106: return "invalid numeric format";
    default: return "I/O error";
    }
}

void RunError(int dosError)
{
    RunError(dosError, std::string());
}

void RunError(int dosError, const std::string& fileName)
{
    std::string report = "Runtime error " + std::to_string(dosError) + ": " + DosErrorText(dosError);
    if (!fileName.empty()) report += " (" + fileName + ")";
    if (RenderActive() && !isatty(STDERR_FILENO)) {
        // Standard error goes elsewhere (a log): show it to the sysop as well.
        ScreenWrite("\r\n" + report + "\r\n");
    }
    // Printed once the terminal is back in its own modes, below the door's last picture.
    ExitSetFinalMessage(report);
    Halt(dosError);
}
