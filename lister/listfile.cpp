// The listing table and its files: MARQLIN.DAT, MARQLIN.SEC and ERROR.LOG.
// Every file is opened by its bare name in the current directory.
#include "lister/listfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/detect.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/dosfiles.h"
#include "platform/exitchain.h"

ListerStateRecord ListerState;

const char* const TitleLine = "Marqueline V1.3 RIP";
const char* const MakerLine = "The board directory door";

namespace {

const char* const ListingFileName = "MARQLIN.DAT";
const char* const SecurityFileName = "MARQLIN.SEC";
const char* const ErrorLogName = "ERROR.LOG";

const char* const DayNames[7] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
};

const char* LogErrorText(int kind)
{
    switch (kind) {
    case ReadListingFile: return " ERROR ocurred upon reading MARQLIN.DAT    ";
    case ReadSecurityFile: return " ERROR ocurred upon reading MARQLIN.SEC    ";
    case WriteListingFile: return " ERROR ocurred upon writting MARQLIN.DAT ";
    case FindScreenFile: return " ERROR ocurred while trying to find screen file. ";
    case DeleteScreenFile: return " ERROR ocurred while deleting screen file. ";
    default: return nullptr;
    }
}

// The run-time I/O error stop for a failed file operation on the named file.
[[noreturn]] void StopWithErrno(int err, const char* fileName)
{
    int code = DosErrorFromErrno(err);
    RunError(code != 0 ? code : 101, fileName);
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads up to size bytes; a short file leaves the rest untouched.
size_t ReadUpTo(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// DOS creates a file only over one it may write; an existing file that the
// door could not open for writing (read-only, a directory) is refused
// instead of being replaced.
int CreateNewFile(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST)
        errno = EACCES;
    return fd;
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

void SyncDirectory(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

mode_t NewFileMode(const std::string& target)
{
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Seed and FromEditor stop the door on any failure; Save and FromAdd log a
// failed write and go on.
enum class SaveKind { Seed, Save, FromAdd, FromEditor };

// MARQLIN.DAT is replaced whole: the table goes to a temporary file in the
// same directory, reaches the disk, and is renamed over the old file, so a
// failure at any point leaves the old listings intact.
void WriteListingTable(const ListingTable& table, SaveKind kind)
{
    std::string target = DosPath(ListingFileName);
    struct stat st;
    bool present = lstat(target.c_str(), &st) == 0;
    if (kind == SaveKind::Seed && present)
        StopWithErrno(EACCES, ListingFileName);
    // A linked listing file (shared between nodes) is replaced where it lives.
    if (present && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(target.c_str(), nullptr)) {
            target = real;
            free(real);
        }
    }
    std::string temp = DirectoryOf(target) + "/MARQLIN.DAT.XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        int err = errno;
        if (kind == SaveKind::FromAdd) {
            // The write goes to a file that never opened; the close stops.
            LogError(WriteListingFile);
            RunError(103, ListingFileName);
        }
        StopWithErrno(err, ListingFileName);
    }
    fchmod(fd, NewFileMode(target));

    bool written = WriteAll(fd, &table, sizeof table) && fsync(fd) == 0;
    if (!written) {
        close(fd);
        unlink(temp.c_str());
        if (kind == SaveKind::Seed || kind == SaveKind::FromEditor)
            RunError(101, ListingFileName);
        LogError(WriteListingFile);
        return;
    }
    if (close(fd) != 0) {
        int err = errno;
        unlink(temp.c_str());
        StopWithErrno(err, ListingFileName);
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        if (kind == SaveKind::Seed || kind == SaveKind::FromEditor)
            StopWithErrno(err, ListingFileName);
        LogError(WriteListingFile);
        return;
    }
    SyncDirectory(DirectoryOf(target));
}

void SetSeed(Listing& l, const char* bbs, const char* sysop, const char* city,
             const char* state, const char* area, const char* phone,
             const char* description, const char* ansi, const char* rip)
{
    l.bbsName.set(bbs);
    l.sysopName.set(sysop);
    l.city.set(city);
    l.state.set(state);
    l.areaCode.set(area);
    l.phoneNumber.set(phone);
    l.description.set(description);
    l.ansiScreen.set(ansi);
    l.ripScreen.set(rip);
}

bool IsWordEnd(int c)
{
    return c == ' ' || c < 0x20 || c == 0x7F;
}

// The first word of MARQLIN.SEC by the number rule of the door's text files.
// A DOS text file ends at Ctrl-Z. Returns false when the word is no number.
bool ReadSecurityLevel(FILE* f, int16_t& level)
{
    int c = fgetc(f);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        c = fgetc(f);
    std::string word;
    while (c != EOF && c != 0x1A && !IsWordEnd(c)) {
        if (word.size() > 64)
            return false;   // no 16-bit number is that long
        word += static_cast<char>(c);
        c = fgetc(f);
    }
    bool atEnd = (c == EOF || c == 0x1A);
    if (word.empty()) {
        level = 0;
        return atEnd;
    }
    int64_t value = 0;
    if (!ParseNumberToken(word, value))
        return false;
    if (value < INT16_MIN || value > INT16_MAX)
        return false;
    level = static_cast<int16_t>(value);
    return true;
}

}   // namespace

bool FileExists(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    int fd = open(DosPath(name).c_str(), O_RDWR);
    if (fd < 0)
        return false;
    struct stat st;
    // The DOS read-only attribute holds even for a privileged user.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0;
    close(fd);
    return ok;
}

void CreateListingFile()
{
    if (FileExists(ListingFileName))
        return;
    static ListingTable seed;
    std::memset(&seed, 0, sizeof seed);
    SetSeed(seed[1], TitleLine, "Marqueline Sysop", "Springfield", "IL", "217", "555-0142",
            "Welcome to the board directory!\r\n"
            "Page through the listings, search them by any\r\n"
            "field and add your own board from the main menu.\r\n"
            "Upload an ANSI or RIP screen to show it off.",
            "MARQLIN.ANS", "MARQLIN.RIP");
    SetSeed(seed[2], "KILOWATT TERMINAL", "Dana Whitfield", "Riverton", "WY", "307", "555-0187",
            "Files, message bases and online games.\r\n"
            "Open around the clock at 300 to 28800 baud.\r\n"
            "New callers get full access on their first call.\r\n"
            "Drop in and say hello in the chat area!",
            "KWT.ANS", "KWT.RIP");
    WriteListingTable(seed, SaveKind::Seed);
}

void LoadListings()
{
    ListerStateRecord& s = ListerState;
    s.ownListingPresent = false;
    s.accessGranted = false;
    s.ripDetected = false;
    s.localMode = false;
    s.listingCount = 0;
    s.currentListing = 1;
    s.homeDir = DosGetCurDir();
    std::memset(&s.table, 0, sizeof s.table);

    DetectAnsi();
    s.ripDetected = DetectRip();
    s.localMode = DoorSession.ComPort == 0;

    if (!FileExists(SecurityFileName))
        Halt(0);
    FILE* sec = fopen(DosPath(SecurityFileName).c_str(), "rb");
    if (!sec)
        StopWithErrno(errno, SecurityFileName);
    int16_t level = 0;
    if (!ReadSecurityLevel(sec, level)) {
        fclose(sec);
        LogError(ReadSecurityFile);
        Halt(0);
    }
    if (fclose(sec) != 0)
        StopWithErrno(errno, SecurityFileName);
    s.requiredLevel = level;

    s.accessGranted = DoorSession.SecurityLevel >= s.requiredLevel || s.localMode;

    if (FileExists(ListingFileName)) {
        int fd = open(DosPath(ListingFileName).c_str(), O_RDONLY);
        if (fd < 0)
            StopWithErrno(errno, ListingFileName);
        // A short file leaves the rest of the table empty; a longer one
        // gives its first 46200 bytes.
        ReadUpTo(fd, &s.table, sizeof s.table);
        if (close(fd) != 0)
            StopWithErrno(errno, ListingFileName);
    }

    for (int i = 1; i <= MaxListings; i++) {
        const Listing& l = s.table[i];
        if (l.sysopName.empty())
            break;
        s.listingCount++;
        if (l.sysopName.str() == DoorSession.UserName)
            s.ownListingPresent = true;
    }
    if (s.listingCount == 0)
        s.listingCount = 1;
}

void SaveListingFile()
{
    WriteListingTable(ListerState.table, SaveKind::Save);
}

void SaveListingFileFromAdd()
{
    WriteListingTable(ListerState.table, SaveKind::FromAdd);
}

void SaveListingFileFromEditor()
{
    WriteListingTable(ListerState.table, SaveKind::FromEditor);
}

void LogError(int kind)
{
    DosDate date = DosGetDate();
    std::string stamp = std::string(DayNames[date.dayOfWeek % 7]) + " " +
                        std::to_string(date.month) + "/" + std::to_string(date.day) + "/" +
                        std::to_string(date.year);
    const char* text = LogErrorText(kind);
    if (!text)
        return;
    std::string path = DosPath(ErrorLogName);
    int fd = FileExists(ErrorLogName) ? open(path.c_str(), O_WRONLY | O_APPEND)
                                      : CreateNewFile(path);
    if (fd < 0)
        StopWithErrno(errno, ErrorLogName);
    std::string line = stamp + text + DoorSession.UserName + "\r\n";
    if (!WriteAll(fd, line.data(), line.size())) {
        close(fd);
        RunError(101, ErrorLogName);
    }
    if (close(fd) != 0)
        StopWithErrno(errno, ErrorLogName);
}

bool PlainScreenName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // A drive letter or any separator would reach outside SCREENS.
    return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

std::string ScreenFilePath(const std::string& name)
{
    return ListerState.homeDir + "\\SCREENS\\" + name;
}
