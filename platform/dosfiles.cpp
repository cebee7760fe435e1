// DOS names on a Linux file system, DOS error numbers, the run-time error stop.
#include "platform/dosfiles.h"

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/writeall.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The entry of dir whose name matches name whatever its case; when several
// do, the smallest name, so the choice does not depend on directory order.
static bool FindCaseBlind(const std::string& dir, const std::string& name, std::string& found)
{
    bool any = false;
    for (const std::string& entry : DosDirectoryNames(dir))
        if (AsciiSameIgnoringCase(entry, name) && (!any || found > entry)) {
            found = entry;
            any = true;
        }
    return any;
}

static bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string DosPath(const std::string& dosName)
{
    std::string name = dosName;
    for (char& c : name)
        if (c == '\\') c = '/';
    // The drive letter goes: every drive is the one Linux tree.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.erase(0, 2);
    if (name.empty()) return name;

    std::string result;
    size_t pos = 0;
    if (name[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool lookUp = true; // once a component is missing, the rest is kept as given
    while (pos <= name.size()) {
        size_t slash = name.find('/', pos);
        size_t end = slash == std::string::npos ? name.size() : slash;
        std::string part = name.substr(pos, end - pos);
        if (!part.empty()) {
            std::string dir = result;
            std::string candidate = result + part;
            if (lookUp && part != "." && part != ".." && !Exists(candidate)) {
                std::string found;
                if (FindCaseBlind(dir, part, found))
                    part = found;
                else
                    lookUp = false;
            }
            result += part;
        }
        if (slash == std::string::npos) break;
        if (!result.empty() && result.back() != '/') result += '/';
        pos = slash + 1;
    }
    return result;
}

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

std::string DosGetCurDir()
{
    std::vector<char> buf(256);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

bool DosChDir(const std::string& dosName)
{
    return chdir(DosPath(dosName).c_str()) == 0;
}

bool DosMkDir(const std::string& dosName)
{
    return mkdir(DosPath(dosName).c_str(), 0777) == 0;
}

bool DosDelete(const std::string& dosName)
{
    std::string path = DosPath(dosName);
    struct stat st;
    // DOS deletes files only; directories have their own call.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    return unlink(path.c_str()) == 0;
}

bool DosRename(const std::string& from, const std::string& to)
{
    std::string source = DosPath(from);
    std::string target = DosPath(to);
    struct stat a, b;
    if (lstat(target.c_str(), &b) == 0) {
        // A new name that only changes the case finds the file itself.
        if (lstat(source.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
            std::string given = to;
            for (char& c : given)
                if (c == '\\') c = '/';
            size_t slash = given.rfind('/');
            std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
            size_t tslash = target.rfind('/');
            target = (tslash == std::string::npos ? std::string() : target.substr(0, tslash + 1)) + base;
            return rename(source.c_str(), target.c_str()) == 0;
        }
        // DOS never renames over an existing file.
        errno = EEXIST;
        return false;
    }
    return rename(source.c_str(), target.c_str()) == 0;
}

namespace {

// The bytes that end a line of a DOS text file: CR, LF and Ctrl-Z.
struct LineEndTable {
    bool end[256];
    constexpr LineEndTable() : end()
    {
        end[0x0D] = end[0x0A] = end[0x1A] = true; // CR, LF, Ctrl-Z
    }
};
constexpr LineEndTable lineEnds;

} // namespace

const char* TextLineEndPlain(const char* from, const char* to)
{
    while (from < to && !lineEnds.end[static_cast<uint8_t>(*from)]) ++from;
    return from;
}

const char* TextLineEnd(const char* from, const char* to)
{
#if defined(__SSE2__)
    // Sixteen bytes a step while none of them ends the line.
    const __m128i cr = _mm_set1_epi8(0x0D), lf = _mm_set1_epi8(0x0A), eof = _mm_set1_epi8(0x1A);
    for (; to - from >= 16; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, eof));
        if (const int bits = _mm_movemask_epi8(ends)) return from + std::countr_zero(static_cast<unsigned>(bits));
    }
#endif
    return TextLineEndPlain(from, to);
}

namespace {

// The next byte, the block refilled when it is used up; EOF at the end.
int PeekByte(TextBlockReader& r)
{
    if (r.pos == r.length) {
        if (r.ended) return EOF;
        if (r.block.size() < r.blockSize) r.block.resize(r.blockSize);
        r.pos = 0;
        r.length = std::fread(r.block.data(), 1, r.blockSize, r.f);
        if (r.length == 0) {
            r.ended = true;
            return EOF;
        }
    }
    return static_cast<uint8_t>(r.block[r.pos]);
}

} // namespace

bool ReadTextLineView(TextBlockReader& r, std::string_view& line, size_t maxLen)
{
    line = {};
    if (r.lfPending) {
        r.lfPending = false;
        if (PeekByte(r) == '\n') ++r.pos;
    }
    int c = r.pos < r.length ? static_cast<uint8_t>(r.block[r.pos]) : PeekByte(r);
    if (c == EOF || c == 0x1A) return false; // Ctrl-Z stays: the file ends there
    const char* from = r.block.data() + r.pos;
    const char* to = r.block.data() + r.length;
    const char* end = TextLineEnd(from, to);
    if (end < to) {
        line = std::string_view(from, std::min(static_cast<size_t>(end - from), maxLen));
    } else {
        // The line goes on in the next block: the part kept is gathered.
        r.carried.assign(from, std::min(static_cast<size_t>(to - from), maxLen));
        for (;;) {
            r.pos = r.length;
            if (PeekByte(r) == EOF) {
                line = r.carried;
                return true;
            }
            from = r.block.data() + r.pos;
            to = r.block.data() + r.length;
            end = TextLineEnd(from, to);
            size_t room = maxLen > r.carried.size() ? maxLen - r.carried.size() : 0;
            r.carried.append(from, std::min(static_cast<size_t>(end - from), room));
            if (end < to) break;
        }
        line = r.carried;
    }
    r.pos = static_cast<size_t>(end - r.block.data());
    c = static_cast<uint8_t>(*end);
    if (c == 0x1A) return true;
    ++r.pos;
    if (c == '\r') {
        // The LF of a CR LF split across blocks is looked at by the next
        // read: refilling now would overwrite the line just seen.
        if (r.pos < r.length) {
            if (r.block[r.pos] == '\n') ++r.pos;
        } else {
            r.lfPending = true;
        }
    }
    return true;
}

bool ReadTextLine(TextBlockReader& r, std::string& line, size_t maxLen)
{
    std::string_view seen;
    bool read = ReadTextLineView(r, seen, maxLen);
    line.assign(seen);
    return read;
}

int DosOpenRead(const std::string& path, bool followLink)
{
    // Without blocking: a FIFO with no writer, or a device, would hold the
    // door in open itself.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool dir = S_ISDIR(st.st_mode);
        close(fd);
        errno = dir ? EISDIR : EACCES;
        return -1;
    }
    // A regular file reads as before; nothing else is read without blocking.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FILE* DosOpenReadText(const std::string& path, bool followLink)
{
    int fd = DosOpenRead(path, followLink);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

int DosOpenAppend(const std::string& path, bool create)
{
    return open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
}

bool DosSameFile(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
           sa.st_rdev == sb.st_rdev;
}

int DosCreateNew(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) errno = EACCES;
    return fd;
}

bool DosClose(int fd)
{
    return close(fd) == 0;
}

bool DosWriteAll(int fd, const void* data, size_t size)
{
    return WriteAll(fd, data, size);
}

size_t DosReadUpTo(int fd, void* data, size_t size, bool* failed)
{
    char* p = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && failed) *failed = true;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

bool DosReadAt(int fd, void* data, size_t size, int64_t offset)
{
    if (offset < 0) return false;
    char* p = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, p + got, size - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool DosFileExists(const std::string& dosName)
{
    if (dosName.empty() || dosName.find('\0') != std::string::npos) return false;
    int fd = open(DosPath(dosName).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0;
    close(fd);
    return usable;
}

DosEntry DosEntryKind(const std::string& path, bool followLinks, int* err)
{
    struct stat st;
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
        if (err) *err = errno;
        return DosEntry::None;
    }
    if (S_ISREG(st.st_mode)) return DosEntry::File;
    if (S_ISDIR(st.st_mode)) return DosEntry::Directory;
    if (S_ISLNK(st.st_mode)) return DosEntry::Link;
    return DosEntry::Other;
}

bool DosIsProgram(const std::string& path)
{
    return DosEntryKind(path, true) == DosEntry::File && access(path.c_str(), X_OK) == 0;
}

bool DosFollowLink(std::string& path)
{
    if (DosEntryKind(path, false) != DosEntry::Link) return false;
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real;
        free(real);
    }
    return true;
}

std::vector<std::string> DosDirectoryNames(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return names;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    closedir(d);
    return names;
}

bool DosCopyTextFile(const std::string& from, const std::string& to)
{
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    bool end = false;
    char buf[8192];
    while (ok && !end) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        const char* ctrlZ = static_cast<const char*>(std::memchr(buf, 0x1A, static_cast<size_t>(n)));
        size_t keep = ctrlZ ? static_cast<size_t>(ctrlZ - buf) : static_cast<size_t>(n);
        end = ctrlZ != nullptr;
        ok = DosWriteAll(out, buf, keep);
    }
    close(in);
    if (close(out) != 0) ok = false;
    if (!ok) unlink(to.c_str());
    return ok;
}

std::string DosDirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

static void SyncDirectory(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// A new file takes the permissions of the one it replaces, else the umask's.
static mode_t NewFileMode(const std::string& target)
{
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

DosReplaceStep DosReplaceFile(const std::string& target, const std::string& tempPrefix, const void* data, size_t size,
                              int& err)
{
    const std::string dir = DosDirectoryOf(target);
    std::string temp = dir + "/" + tempPrefix + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return DosReplaceStep::Create;
    }
    fchmod(fd, NewFileMode(target));
    if (!DosWriteAll(fd, data, size) || fsync(fd) != 0) {
        err = errno;
        close(fd);
        unlink(temp.c_str());
        return DosReplaceStep::Write;
    }
    if (close(fd) != 0) {
        err = errno;
        unlink(temp.c_str());
        return DosReplaceStep::Close;
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
        unlink(temp.c_str());
        return DosReplaceStep::Rename;
    }
    SyncDirectory(dir);
    return DosReplaceStep::Done;
}

void DosRemoveLeftTempFiles(const std::string& dir, const std::string& tempPrefix)
{
    const std::string prefix = tempPrefix + ".";
    for (const std::string& name : DosDirectoryNames(dir)) {
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        bool temp = true;
        for (size_t i = prefix.size(); i < name.size(); i++)
            temp = temp && std::isalnum(static_cast<unsigned char>(name[i]));
        const std::string path = dir + "/" + name;
        if (temp && DosEntryKind(path, false) == DosEntry::File) unlink(path.c_str());
    }
}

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

int64_t DosFileSize(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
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
