// Files by handle: opens that never block, reads and writes.
#include "platform/filehandles.h"

#include "platform/dospaths.h"
#include "platform/writeall.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Wraps the POSIX file calls around bare descriptors and keeps no state of its own, so a
// descriptor handed out stays open until its caller closes it. DosOpenRead judges the file type on
// the open descriptor, not the path, so the file checked is the one later read. The read loops
// carry on after short reads and EINTR.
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
        // Set after close, which may change errno itself.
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
    // On success the stream owns fd and fclose closes it; a failed fdopen leaves it open.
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
    // O_EXCL makes the check and the creation one step, and refuses a link at path too.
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

// With size 100 and a 60-byte file, the second read gives 0 and 60 is returned. failed is only
// ever set to true, so the caller clears it first.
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
        // pread leaves the file position alone. If 20 of 50 bytes at offset 100 arrive, the next
        // call asks for 30 at 120.
        ssize_t n = pread(fd, p + got, size - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool DosFileExists(const std::string& dosName)
{
    // c_str() would end the path at an embedded NUL and test another file.
    if (dosName.empty() || dosName.find('\0') != std::string::npos) return false;
    int fd = open(DosPath(dosName).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0;
    close(fd);
    return usable;
}
