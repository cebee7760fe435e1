// Running a DOS program: fork and exec with an argument vector, never a shell.
#include "platform/exec.h"

#include "platform/clock.h"
#include "platform/dosfiles.h"
#include "platform/exitchain.h"
#include "platform/idle.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <cstdio>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The child being waited for, for the signal handlers, and an eventfd that
// wakes the wait when the door is told to end.
std::atomic<pid_t> runningChild{0};
std::atomic<int> endWakeFd{-1};
constexpr int64_t KillGraceMs = 2000;

// A shell on a terminal ignores SIGTERM but not SIGHUP; the protocol driver
// passes either on to its receiver.
void AskToEnd(pid_t pid)
{
    kill(pid, SIGHUP);
    kill(pid, SIGTERM);
}

// Waits for the child to end and reaps it. Once the door is ending (or the
// watch says it is to end) the child is asked to end and, after the grace,
// killed.
pid_t WaitChild(pid_t pid, int& status, const DosExecWatch* watch)
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int wake = endWakeFd.load();
    int watchFd = watch && watch->check ? watch->fd : -1;
    if (pidfd >= 0) {
        bool asked = false, killed = false;
        int64_t killAt = 0;
        for (;;) {
            // WNOWAIT: the child stays a zombie, so the pid the handlers may
            // signal is not reused before runningChild is cleared.
            siginfo_t info{};
            int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if ((r == 0 && info.si_pid == pid) || (r < 0 && errno != EINTR)) break;
            int timeout = -1;
            // The watch ends the door as SIGTERM does.
            const bool watching = watch && watch->check && !ExitRequested();
            const int64_t due = watching && watch->dueMs ? watch->dueMs() : -1;
            if (due >= 0 && MonotonicMs() >= due && watch->check()) ExitRequest();
            if (ExitRequested()) {
                if (!asked) {
                    asked = true;
                    AskToEnd(pid);
                    killAt = MonotonicMs() + KillGraceMs;
                } else if (!killed && MonotonicMs() >= killAt) {
                    killed = true;
                    kill(pid, SIGKILL);
                }
                if (!killed) timeout = static_cast<int>(killAt - MonotonicMs() > 0 ? killAt - MonotonicMs() : 0);
            } else if (due >= 0) {
                const int64_t left = due - MonotonicMs();
                timeout = left <= 0 ? 1000 : left > 60000 ? 60000 : static_cast<int>(left);
            }
            pollfd p[3] = {{pidfd, POLLIN, 0}, {wake, POLLIN, 0}, {watching ? watchFd : -1, POLLIN, 0}};
            if (poll(p, 3, timeout) > 0) {
                if (wake >= 0 && (p[1].revents & POLLIN)) {
                    uint64_t value;
                    ssize_t n = read(wake, &value, sizeof value);
                    (void)n;
                }
                if (p[2].revents & POLLIN) {
                    if (watch->check()) ExitRequest();
                } else if (p[2].revents) {
                    watchFd = -1; // the sysop's terminal is gone
                }
            }
        }
        close(pidfd);
    }
    runningChild.store(0);
    pid_t waited;
    do waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited;
}

// The door's own children: as the subreaper of what it starts, that is what
// an ended child left running (a shell's jobs).
std::vector<pid_t> Leftovers()
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::string path = std::string("/proc/") + entry->d_name + "/stat";
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) continue;
        char text[512];
        size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = '\0';
        // pid (name) state ppid ...; the name may hold blanks and parentheses.
        const char* close = std::strrchr(text, ')');
        int ppid = 0;
        char state;
        if (close && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == self)
            found.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(proc);
    return found;
}

// The door is ending: nothing it started stays behind.
void EndLeftovers()
{
    for (int depth = 0; depth < 16; depth++) {
        std::vector<pid_t> found = Leftovers();
        if (found.empty()) return;
        for (pid_t p : found) kill(p, SIGKILL);
        for (pid_t p : found)
            while (waitpid(p, nullptr, 0) < 0 && errno == EINTR) {}
    }
}

} // namespace

void DosExecEndChild()
{
    pid_t pid = runningChild.load();
    if (pid > 0) AskToEnd(pid);
    int fd = endWakeFd.load();
    if (fd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(fd, &one, sizeof one);
        (void)n;
    }
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : commandLine) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

int DosExec(const std::string& program, const std::vector<std::string>& args)
{
    return DosExecWith(program, args, DosExecFds{});
}

int DosExecWith(const std::string& program, const std::vector<std::string>& args, const DosExecFds& fds)
{
    PlatformFlushAll();
    if (ExitRequested()) return -1; // the door is ending: nothing new starts
    if (endWakeFd.load() < 0) {
        endWakeFd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        // What a child leaves running when it ends comes to the door.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    std::string path = DosPath(program);
    if (path.empty()) return -1;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; it closes unused on success.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;

    // As system() does: ^C or ^\ typed to the child (a shell on the sysop's
    // terminal in its own modes) must not end the door waiting for it.
    struct sigaction ignore {
    }, oldInt, oldQuit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    const pid_t door = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        // The program dies with the door, even a door killed outright.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != door) _exit(127);
        if (fds.fileSizeLimit > 0) {
            const rlimit size{static_cast<rlim_t>(fds.fileSizeLimit), static_cast<rlim_t>(fds.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &size);
        }
        const int targets[3] = {fds.stdinFd, fds.stdoutFd, fds.stderrFd};
        for (int i = 0; i < 3; i++)
            if (targets[i] >= 0 && targets[i] != i) dup2(targets[i], i);
        // The child starts with the signals as a program expects them.
        for (int sig :
             {SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGWINCH, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(path.c_str(), argv.data());
        int err = errno;
        ssize_t n = write(report[1], &err, sizeof err);
        (void)n;
        _exit(127);
    }
    runningChild.store(pid);
    if (ExitRequested()) AskToEnd(pid); // told to end before the pid was known
    close(report[1]);
    int err = 0;
    ssize_t got;
    do got = read(report[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    pid_t waited = WaitChild(pid, status, fds.watch);
    if (ExitRequested())
        EndLeftovers();
    else
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
            // a job the child left that has ended since
        }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (waited < 0) return -1;
    if (got == static_cast<ssize_t>(sizeof err)) return -1; // never started
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

int DosExecOnTerminal(const std::string& program, const std::vector<std::string>& args)
{
    bool foreground = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
    int status = DosExec(program, args);
    if (foreground && tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        // From a background group tcsetpgrp raises SIGTTOU unless it is blocked.
        sigset_t ttou, old;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &ttou, &old);
        tcsetpgrp(STDIN_FILENO, getpgrp());
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    return status;
}
