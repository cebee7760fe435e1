// The exit handler chain: handlers run once, last installed first, on every
// orderly end of the program: Halt, a return from main, exit().
#pragma once
#include <string>

using ExitProc = void (*)();
void ExitProcAdd(ExitProc proc);

// End the program with an exit code after running the handlers. A Halt from
// inside a handler sets the new code and goes on with the rest of the chain.
// After the chain, in this order: the lines send what waits for them (a few
// seconds at most) and get their terminal modes back, the sysop's terminal
// is given back, the final message (if any) goes to standard error, then the
// process ends (with _exit, so no static destructors run while the line
// threads live).
[[noreturn]] void Halt(int code);
// The three steps after the chain, each set once at start-up by the layer it
// belongs to (a step not set is skipped): the lines' send (the idle layer),
// the lines' end, which waits a little for what they still hold and gives
// them their terminal modes back (the ports), and the sysop's terminal given
// back (the renderer, once it has taken it).
void ExitChainSetFlush(void (*flush)());
void ExitChainSetLinesEnd(void (*end)());
void ExitChainSetScreenEnd(void (*end)());

// True from the moment Halt, exit() or a return from main starts the chain,
// before its first handler runs: waits no longer end the door, sends give up
// sooner.
bool ExitInProgress();

// What ends the program is one state, moving on in this order:
// - ExitRequest: a signal asks the program to end (a hang-up the lines show
//   as carrier loss): no new program is started and a running one is told
//   to end. Async-signal-safe.
// - ExitRequestHalt: as ExitRequest, and the next wait ends the program
//   (SIGTERM, a hang-up with no line open): every wait calls
//   ExitHaltIfAsked, which then Halts with 0. Async-signal-safe.
// - ExitBeginEnding: the door is ending (its last message goes out): no
//   wait ends it again, sends give up sooner (ExitEnding).
// - Halt: the chain runs (ExitInProgress).
void ExitRequest();
void ExitRequestHalt();
bool ExitHaltAsked();
void ExitHaltIfAsked();
void ExitBeginEnding();
bool ExitEnding(); // ending, or the chain has started
// True once any of them happened.
bool ExitRequested();

// Fuzzing: when set, Halt first calls the hook with the code. A hook that
// does not return (it throws back to the harness that called the door)
// leaves the chain unrun and the process alive; one that returns lets Halt
// go on as above.
using HaltHookProc = void (*)(int code);
extern HaltHookProc HaltHook;

// Drop the handlers not yet run (the door's own exit handler ends the chain).
void ExitChainEnd();

// A line printed on standard error once the terminal is back in its own
// modes (the run-time error report uses it).
void ExitSetFinalMessage(const std::string& text);

// Install the signal handlers. Called once at start-up (RenderInit calls it
// too; a second call does nothing).
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: the crash restorers below run,
//   then the signal is raised again with its default action. The exit chain
//   does not run: it is not safe inside a signal handler.
// - SIGHUP, SIGTERM, SIGINT, SIGQUIT: the same, unless a handler is set with
//   ExitSetSignalHandler.
// - SIGPIPE: ignored, so a write to a lost line fails with EPIPE instead.
void ExitInstallSignals();

// Set the handler of SIGHUP, SIGTERM, SIGINT, SIGQUIT or SIGPIPE (e.g. SIGHUP
// as carrier loss); nullptr puts back the default above. The handler must be
// async-signal-safe (set a flag, PlatformWake()).
void ExitSetSignalHandler(int sig, void (*handler)(int));

// An async-signal-safe function that puts a terminal back in its own modes
// (tcsetattr of saved modes, a write of a reset string); run on a fatal signal.
void ExitAddCrashRestore(ExitProc restore);
