// Running a DOS program: fork and exec with an argument vector, never a shell.
#include "platform/exec.h"

#include "platform/dosfiles.h"
#include "platform/idle.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The child being waited for, for the signal handlers.
std::atomic<pid_t> runningChild{0};
volatile sig_atomic_t endingChildren = 0;
constexpr int64_t KillGraceMs = 2000;

int64_t NowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A shell on a terminal ignores SIGTERM but not SIGHUP; the protocol driver
// passes either on to its receiver.
void AskToEnd(pid_t pid)
{
    kill(pid, SIGHUP);
    kill(pid, SIGTERM);
}

// Waits for the child to end and reaps it. Once the door is ending the child
// is asked to end and, after the grace, killed.
pid_t WaitChild(pid_t pid, int& status)
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        bool asked = false, killed = false;
        int64_t killAt = 0;
        for (;;) {
            // WNOWAIT: the child stays a zombie, so the pid the handlers may
            // signal is not reused before runningChild is cleared.
            siginfo_t info{};
            int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if ((r == 0 && info.si_pid == pid) || (r < 0 && errno != EINTR))
                break;
            int timeout = -1;
            if (endingChildren) {
                if (!asked) {
                    asked = true;
                    AskToEnd(pid);
                    killAt = NowMs() + KillGraceMs;
                } else if (!killed && NowMs() >= killAt) {
                    killed = true;
                    kill(pid, SIGKILL);
                }
                if (!killed)
                    timeout = static_cast<int>(killAt - NowMs() > 0 ? killAt - NowMs() : 0);
            }
            // A signal (the door told to end) breaks the poll with EINTR.
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, timeout);
        }
        close(pidfd);
    }
    runningChild.store(0);
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited;
}

}  // namespace

void DosExecEndChild()
{
    endingChildren = 1;
    pid_t pid = runningChild.load();
    if (pid > 0)
        AskToEnd(pid);
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : commandLine) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

int DosExec(const std::string& program, const std::vector<std::string>& args)
{
    return DosExecWith(program, args, DosExecFds{});
}

int DosExecWith(const std::string& program, const std::vector<std::string>& args, const DosExecFds& fds)
{
    PlatformFlushAll();
    if (endingChildren)
        return -1;   // the door is ending: nothing new starts
    std::string path = DosPath(program);
    if (path.empty())
        return -1;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; it closes unused on success.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;

    // As system() does: ^C or ^\ typed to the child (a shell on the sysop's
    // terminal in its own modes) must not end the door waiting for it.
    struct sigaction ignore {}, oldInt, oldQuit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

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
        const int targets[3] = {fds.stdinFd, fds.stdoutFd, fds.stderrFd};
        for (int i = 0; i < 3; i++)
            if (targets[i] >= 0 && targets[i] != i)
                dup2(targets[i], i);
        // The child starts with the signals as a program expects them.
        for (int sig : {SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGWINCH, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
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
    if (endingChildren)
        AskToEnd(pid);   // told to end before the pid was known
    close(report[1]);
    int err = 0;
    ssize_t got;
    do
        got = read(report[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    pid_t waited = WaitChild(pid, status);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (waited < 0)
        return -1;
    if (got == static_cast<ssize_t>(sizeof err))
        return -1;   // never started
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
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
