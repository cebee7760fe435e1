// The hang-up signals: SIGHUP and SIGPIPE are carrier loss on every open
// line; with no line open, and for SIGTERM always, the door ends at its next
// wait. The handler only sets flags (and tells a running child program to
// end), so a save of the listing file is never cut short.
#include "platform/line_backend.h"

#include "platform/exec.h"
#include "platform/exitchain.h"
#include "platform/wake.h"

#include <csignal>

namespace {

bool signalsRouted = false;

void HangUpSignal(int sig)
{
    bool onLine = LinesHangUpAll();
    if (sig == SIGTERM || !onLine)
        ExitRequestHalt();
    else
        ExitRequest();
    DosExecEndChild();
    PlatformWake();
}

} // namespace

void HangUpSignalsRoute()
{
    if (signalsRouted) return;
    signalsRouted = true;
    ExitSetSignalHandler(SIGHUP, HangUpSignal);
    ExitSetSignalHandler(SIGTERM, HangUpSignal);
    ExitSetSignalHandler(SIGPIPE, HangUpSignal);
}
