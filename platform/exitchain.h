// The exit handler chain: handlers run once, last installed first, on every
// end of the program: Halt, a return from main, a fatal signal.
#pragma once

using ExitProc = void (*)();
void ExitProcAdd(ExitProc proc);

// End the program with an exit code after running the handlers.
[[noreturn]] void Halt(int code);

// Install handlers for crash and termination signals so the handlers run and
// the terminal is restored. Called once at start-up.
void ExitInstallSignals();
