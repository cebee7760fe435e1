// Locks shared between processes: on a file, and on a directory that
// marks itself in use.
#include "platform/filelocks.h"

#include "platform/clock.h"
#include "platform/dospaths.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// The signal that ends a lock wait; its handler does nothing, the wait
// returns EINTR.
void LockWaitOver(int) {}

// Blocks in flock until the lock is had or timeoutMs has passed. A timer
// signals this thread at the deadline and, should that signal come just
// before flock starts waiting, every 100 ms after it.
bool WaitForLock(int fd, int operation, int timeoutMs)
{
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    const int signal = SIGRTMIN + 2;
    struct sigaction quiet {
    }, old;
    quiet.sa_handler = LockWaitOver; // no SA_RESTART: flock is interrupted
    sigemptyset(&quiet.sa_mask);
    sigaction(signal, &quiet, &old);
    sigset_t only, saved;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, &saved);

    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    timer_t timer;
    const bool timed = timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
    if (timed) {
        itimerspec when{};
        when.it_value.tv_sec = timeoutMs / 1000;
        when.it_value.tv_nsec = (timeoutMs % 1000) * 1000000L + 1;
        when.it_interval.tv_nsec = 100000000L;
        timer_settime(timer, 0, &when, nullptr);
    }
    const int64_t deadline = MonotonicMs() + timeoutMs;
    bool had = false;
    for (;;) {
        if (flock(fd, timed ? operation : operation | LOCK_NB) == 0) {
            had = true;
            break;
        }
        if ((errno != EINTR && errno != EWOULDBLOCK) || MonotonicMs() >= deadline) {
            if (errno == EINTR) errno = EWOULDBLOCK;
            break;
        }
        if (!timed) Delay(20); // no timer to be had: ask again now and then
    }
    const int err = errno;
    if (timed) timer_delete(timer);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    sigaction(signal, &old, nullptr);
    errno = err;
    return had;
}

} // namespace

int DosLockFile(const std::string& path, bool exclusive, int timeoutMs, bool& timedOut)
{
    timedOut = false;
    // Never through a link: a planted one would make the door create its
    // target wherever it points.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | flags, 0660);
    if (fd < 0 && errno != ELOOP) fd = open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (!WaitForLock(fd, exclusive ? LOCK_EX : LOCK_SH, timeoutMs)) {
        timedOut = errno == EWOULDBLOCK;
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

namespace {

// Everything inside the open directory dirFd, depth first; links and files
// are unlinked, never followed.
bool EmptyTree(int dirFd, int depth)
{
    DIR* d = fdopendir(dirFd);
    if (!d) {
        close(dirFd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = depth < 32 ? openat(dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            ok = sub >= 0 && EmptyTree(sub, depth + 1) && ok;
            ok = unlinkat(dirfd(d), name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = unlinkat(dirfd(d), name.c_str(), 0) == 0 && ok;
        }
    }
    closedir(d);
    return ok;
}

} // namespace

std::string DosMakeLockedDir(const std::string& parent, const std::string& prefix, int& lockFd)
{
    lockFd = -1;
    // A start that finds the directory before it is locked takes it for a
    // leftover and removes it; then another is made.
    for (int tries = 0; tries < 8; tries++) {
        std::string dir = parent + "/" + prefix + "XXXXXX";
        if (!mkdtemp(dir.data())) return "";
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            rmdir(dir.c_str());
            return "";
        }
        struct stat st;
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) {
            lockFd = fd;
            return dir;
        }
        close(fd);
    }
    return "";
}

bool DosRemoveTree(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    bool ok = EmptyTree(fd, 0);
    return rmdir(path.c_str()) == 0 && ok;
}

void DosRemoveUnlockedDirs(const std::string& parent, const std::string& prefix)
{
    for (const std::string& name : DosDirectoryNames(parent)) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string dir = parent + "/" + name;
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) DosRemoveTree(dir);
        close(fd);
    }
}

void DosUnlockFile(int fd)
{
    if (fd >= 0) close(fd);
}
