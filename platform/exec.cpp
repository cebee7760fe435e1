// Running a DOS program: fork and exec with an argument vector, never a shell.
#include "platform/exec.h"

#include "platform/dosfiles.h"
#include "platform/idle.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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
    close(report[1]);
    int err = 0;
    ssize_t got;
    do
        got = read(report[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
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
