// marqconv: rewrites MARQLIN.DAT of the old 20-listing layout (no RIP
// screen field) in the current directory as a 100-slot file of the current
// listing layout. Silent on success.
//
// Exit codes: 0 done; 1 the file cannot be opened for reading and writing
// (missing, read-only); 2 it is shorter than the old layout; 3 it is already
// in the current layout; 4 the new file could not be written (the old file
// is left as it was).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lister/listing_record.h"
#include "platform/writeall.h"

namespace {

constexpr size_t OldFileSize = OldListingSlots * sizeof(OldListing); // 8120
constexpr int NewSlots = 100;
constexpr size_t NewFileSize = NewSlots * sizeof(Listing); // 42000

OldListing OldTable[OldListingSlots];
Listing NewTable[NewSlots];

[[noreturn]] void Fail(int code, const std::string& what, int err = 0)
{
    std::string text = "marqconv: " + what;
    if (err != 0) text += std::string(": ") + std::strerror(err);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(code);
}

// The file as DOS would find it: the exact name first, else any case.
std::string ListingFilePath()
{
    const char* name = "MARQLIN.DAT";
    struct stat st;
    if (lstat(name, &st) == 0) return name;
    std::string found = name;
    if (DIR* dir = opendir(".")) {
        while (dirent* e = readdir(dir)) {
            if (strcasecmp(e->d_name, name) == 0) {
                found = e->d_name;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

template <size_t N> void CopyField(ShortStr<N>& to, const ShortStr<N>& from)
{
    // Only the text counts; a length byte above the width is cut to it.
    to.len = static_cast<uint8_t>(from.size());
    std::memcpy(to.data, from.data, from.size());
}

bool ReadAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void ReadOldFile(const std::string& path, struct stat& st)
{
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        if (errno == ENOENT) Fail(1, "MARQLIN.DAT not found in the current directory");
        Fail(1, "cannot open MARQLIN.DAT for reading and writing", errno);
    }
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        Fail(1, "cannot examine MARQLIN.DAT", err);
    }
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) {
        close(fd);
        Fail(1, "MARQLIN.DAT is read-only; nothing was changed");
    }
    if (st.st_size == static_cast<off_t>(NewFileSize) || st.st_size == static_cast<off_t>(ListingFileSize)) {
        close(fd);
        Fail(3, "MARQLIN.DAT is already in the current layout (" + std::to_string(static_cast<long long>(st.st_size)) +
                    " bytes); nothing was changed");
    }
    errno = 0; // a plain end of file reports no system error
    if (!ReadAll(fd, OldTable, OldFileSize)) {
        int err = errno;
        close(fd);
        Fail(2, "MARQLIN.DAT is shorter than " + std::to_string(OldFileSize) + " bytes; nothing was changed", err);
    }
    if (close(fd) != 0) Fail(1, "cannot close MARQLIN.DAT", errno);
}

void ConvertTable()
{
    std::memset(NewTable, 0, sizeof NewTable);
    for (int i = 0; i < OldListingSlots; i++) {
        const OldListing& o = OldTable[i];
        Listing& n = NewTable[i];
        CopyField(n.bbsName, o.bbsName);
        CopyField(n.sysopName, o.sysopName);
        CopyField(n.city, o.city);
        CopyField(n.state, o.state);
        CopyField(n.areaCode, o.areaCode);
        CopyField(n.phoneNumber, o.phoneNumber);
        CopyField(n.description, o.description);
        CopyField(n.ansiScreen, o.ansiScreen);
    }
    // The two seed boards get their RIP screens, whatever those slots hold.
    NewTable[0].ripScreen.set("MARQLIN.RIP");
    NewTable[1].ripScreen.set("KWT.RIP");
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The new table goes to a file beside the old one and replaces it by a
// rename only once it is wholly on the disk.
void WriteNewFile(const std::string& path, const struct stat& old)
{
    std::string temp = DirectoryOf(path) + "/MARQLIN.DAT.XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) Fail(4, "cannot create a new file beside MARQLIN.DAT; nothing was changed", errno);
    fchmod(fd, old.st_mode & 07777);
    if (!WriteAll(fd, NewTable, NewFileSize) || fsync(fd) != 0) {
        int err = errno;
        close(fd);
        unlink(temp.c_str());
        Fail(4, "cannot write the new MARQLIN.DAT; nothing was changed", err);
    }
    if (close(fd) != 0) {
        int err = errno;
        unlink(temp.c_str());
        Fail(4, "cannot close the new MARQLIN.DAT; nothing was changed", err);
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        Fail(4, "cannot replace MARQLIN.DAT; nothing was changed", err);
    }
    int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

} // namespace

int main()
{
    std::string path = ListingFilePath();
    struct stat st;
    ReadOldFile(path, st);
    ConvertTable();
    WriteNewFile(path, st);
    return 0;
}
