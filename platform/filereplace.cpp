// Whole-file writes: a text file copied, a file replaced by rename, and
// what a replace cut short leaves.
#include "platform/filereplace.h"

#include "platform/dospaths.h"
#include "platform/filehandles.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// Where a copy is written before it takes its name: a name no caller can
// type, in the target's directory.
constexpr const char* CopyTempPrefix = "_copy.";

bool DosCopyTextFile(const std::string& from, const std::string& to)
{
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return false;
    // Never over a file, nor through a link, that stands there already.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        close(in);
        errno = EEXIST;
        return false;
    }
    // The copy is made aside and named when whole, so a door killed while it
    // copies leaves no cut screen under the name.
    const std::string dir = DosDirectoryOf(to);
    std::string temp = dir + "/" + CopyTempPrefix + "XXXXXX";
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        close(in);
        return false;
    }
    fchmod(out, NewFileMode(to));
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
    if (ok && fsync(out) != 0) ok = false;
    if (close(out) != 0) ok = false;
    // Named without replacing: a file that came meanwhile stays.
    if (ok && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        ok = errno == EINVAL && link(temp.c_str(), to.c_str()) == 0; // a file system without it
    }
    unlink(temp.c_str());
    if (ok) SyncDirectory(dir);
    return ok;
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
