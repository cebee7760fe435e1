// DOS program execution: fork and exec with an argument vector built from a
// command line split on blanks, never through a shell; waits for the child.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Split a DOS command line on blanks (runs of blanks give no empty words).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Run program (a DOS or Linux path, found through DosPath; no PATH search)
// with the given arguments in the current directory. Pending output is sent
// first. Returns the exit status (128 + the signal when a signal ended it),
// or -1 when the program could not be started.
int DosExec(const std::string& program, const std::vector<std::string>& args);

// The same with the child's standard input, output and error set to other
// descriptors (-1 keeps the door's own).
// fileSizeLimit, when above 0, is the largest file the child may write
// (RLIMIT_FSIZE): a write past it fails and the child gets SIGXFSZ.
// watch, when set, lets the door end while the child runs: check runs when
// watch->fd (-1: none) has input and once dueMs() (a MonotonicMs moment, -1:
// none) has come; when it returns true the child is told to end as on
// SIGTERM (and killed two seconds later) and DosExecWith returns.
struct DosExecWatch {
    int fd = -1;
    int64_t (*dueMs)() = nullptr;
    bool (*check)() = nullptr;
};
struct DosExecFds {
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    int64_t fileSizeLimit = 0;
    const DosExecWatch* watch = nullptr;
};
int DosExecWith(const std::string& program, const std::vector<std::string>& args, const DosExecFds& fds);

// Run a program on the sysop's terminal (the command shell): as DosExec, and
// when the door owned the terminal's foreground before, it takes it back
// afterwards, in case the child left it to a process group of its own (an
// interactive shell killed by a signal does), which would stop the door at
// its next terminal call.
int DosExecOnTerminal(const std::string& program, const std::vector<std::string>& args);

// The door is ending (ExitRequest, a hang-up or SIGTERM): the running child,
// if any, gets SIGHUP and SIGTERM at once and SIGKILL when it is still there
// two seconds later; no further child is started. Async-signal-safe.
void DosExecEndChild();
