// The exit chain, Halt, and the signal handlers that give the terminal back.
#include "platform/exitchain.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

constexpr int MaxExitProcs = 32;
static ExitProc exitProcs[MaxExitProcs];
static int exitProcCount = 0;

// How far the program is on its way to the end, in one state: running,
// asked to end by a signal (a hang-up the lines show; or one that ends the
// door at its next wait), ending (its last words going out), running the
// chain (and past it). It only moves on, but for a Halt hook that returns
// to a fuzz harness.
enum : sig_atomic_t { ExitNone, ExitAsked, ExitAskedHalt, ExitEndingNow, ExitRunning };
static volatile sig_atomic_t exitState = ExitNone;
static bool atexitInstalled = false;
static int exitCode = 0;
static std::string finalMessage;

constexpr int MaxCrashRestores = 8;
static ExitProc crashRestores[MaxCrashRestores];
static volatile sig_atomic_t crashRestoreCount = 0;
static bool signalsInstalled = false;
static void (*flushAtEnd)() = nullptr;
static void (*linesEnd)() = nullptr;
static void (*screenEnd)() = nullptr;

void ExitChainSetFlush(void (*flush)())
{
    flushAtEnd = flush;
}

void ExitChainSetLinesEnd(void (*end)())
{
    linesEnd = end;
}

void ExitChainSetScreenEnd(void (*end)())
{
    screenEnd = end;
}

static void RunChain()
{
    // Each handler is taken off before it runs, so a Halt inside one goes on
    // with the next and never runs a handler twice.
    while (exitProcCount > 0) {
        ExitProc proc = exitProcs[--exitProcCount];
        proc();
    }
}

static void Finish()
{
    if (flushAtEnd) flushAtEnd();
    if (linesEnd) linesEnd();
    if (screenEnd) screenEnd();
    if (!finalMessage.empty()) {
        std::fputs(finalMessage.c_str(), stderr);
        std::fputc('\n', stderr);
    }
    std::fflush(nullptr);
}

// A return from main or exit(): the chain still runs once.
static void AtExit()
{
    if (exitState == ExitRunning) return;
    exitState = ExitRunning;
    RunChain();
    Finish();
}

void ExitProcAdd(ExitProc proc)
{
    if (!atexitInstalled) {
        atexitInstalled = true;
        std::atexit(AtExit);
    }
    if (exitProcCount < MaxExitProcs) exitProcs[exitProcCount++] = proc;
}

void ExitChainEnd()
{
    exitProcCount = 0;
}

bool ExitInProgress()
{
    return exitState == ExitRunning;
}

void ExitRequest()
{
    if (exitState == ExitNone) exitState = ExitAsked;
}

void ExitRequestHalt()
{
    if (exitState < ExitAskedHalt) exitState = ExitAskedHalt;
}

bool ExitHaltAsked()
{
    return exitState == ExitAskedHalt;
}

void ExitHaltIfAsked()
{
    if (exitState == ExitAskedHalt) Halt(0);
}

void ExitBeginEnding()
{
    if (exitState < ExitEndingNow) exitState = ExitEndingNow;
}

bool ExitEnding()
{
    return exitState >= ExitEndingNow;
}

bool ExitRequested()
{
    return exitState != ExitNone;
}

void ExitSetFinalMessage(const std::string& text)
{
    finalMessage = text;
}

HaltHookProc HaltHook = nullptr;

void Halt(int code)
{
    if (HaltHook) {
        // A hook that returns to its harness goes on with the next run.
        if (exitState == ExitEndingNow) exitState = ExitNone;
        HaltHook(code);
    }
    exitCode = code;
    // From a handler this finishes the chain from here.
    exitState = ExitRunning;
    RunChain();
    Finish();
    _exit(exitCode);
}

// Signal side: only async-signal-safe work from here on.

static void (*userHandlers[NSIG])(int);

static void RunCrashRestores()
{
    for (int i = 0; i < crashRestoreCount; i++) crashRestores[i]();
}

// What each signal did before ours (a sanitizer's report, or the default).
static struct sigaction previous[NSIG];
static bool havePrevious[NSIG];

static void FatalSignal(int sig, siginfo_t* info, void*)
{
    RunCrashRestores();
    sigaction(sig, &previous[sig], nullptr);
    // A real fault happens again on return and reaches the previous handler
    // with its true context; a sent or raised signal is raised again.
    if (info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL)) return;
    raise(sig);
}

static void InstallFatal(int sig)
{
    struct sigaction sa {};
    sa.sa_sigaction = FatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    struct sigaction old {};
    sigaction(sig, &sa, &old);
    if (!havePrevious[sig] && !((old.sa_flags & SA_SIGINFO) && old.sa_sigaction == FatalSignal)) {
        previous[sig] = old;
        havePrevious[sig] = true;
    }
    if (!havePrevious[sig]) {
        previous[sig].sa_handler = SIG_DFL;
        sigemptyset(&previous[sig].sa_mask);
        previous[sig].sa_flags = 0;
        havePrevious[sig] = true;
    }
}

static void InstallTermination(int sig)
{
    if (userHandlers[sig]) {
        struct sigaction sa {};
        sa.sa_handler = userHandlers[sig];
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    } else if (sig == SIGPIPE) {
        signal(SIGPIPE, SIG_IGN);
    } else {
        InstallFatal(sig);
    }
}

static const int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
static const int termSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE};

void ExitInstallSignals()
{
    if (signalsInstalled) return;
    signalsInstalled = true;
    for (int sig : crashSignals) InstallFatal(sig);
    for (int sig : termSignals) InstallTermination(sig);
    // Past a file-size limit a write fails (EFBIG) and is handled like any
    // failed write, instead of the signal ending the door with its terminal raw.
    signal(SIGXFSZ, SIG_IGN);
}

void ExitSetSignalHandler(int sig, void (*handler)(int))
{
    bool known = false;
    for (int s : termSignals) known = known || s == sig;
    if (!known) return;
    userHandlers[sig] = handler;
    // Before ExitInstallSignals a user handler is installed at once too.
    InstallTermination(sig);
}

void ExitAddCrashRestore(ExitProc restore)
{
    for (int i = 0; i < crashRestoreCount; i++)
        if (crashRestores[i] == restore) return;
    if (crashRestoreCount < MaxCrashRestores) {
        crashRestores[crashRestoreCount] = restore;
        crashRestoreCount = crashRestoreCount + 1;
    }
}
