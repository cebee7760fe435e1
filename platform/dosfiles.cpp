// DOS names on a Linux file system, DOS error numbers, the run-time error stop.
#include "platform/dosfiles.h"

#include "platform/exitchain.h"
#include "platform/render.h"
#include "platform/screen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static bool SameIgnoringCase(const char* a, const std::string& b)
{
    size_t i = 0;
    for (; a[i] && i < b.size(); i++) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return a[i] == 0 && i == b.size();
}

// The entry of dir whose name matches name whatever its case; when several
// do, the smallest name, so the choice does not depend on directory order.
static bool FindCaseBlind(const std::string& dir, const std::string& name, std::string& found)
{
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    bool any = false;
    while (dirent* entry = readdir(d)) {
        if (SameIgnoringCase(entry->d_name, name) && (!any || found > entry->d_name)) {
            found = entry->d_name;
            any = true;
        }
    }
    closedir(d);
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
        if (c == '\\')
            c = '/';
    // The drive letter goes: every drive is the one Linux tree.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.erase(0, 2);
    if (name.empty())
        return name;

    std::string result;
    size_t pos = 0;
    if (name[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool lookUp = true;   // once a component is missing, the rest is kept as given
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
        if (slash == std::string::npos)
            break;
        if (!result.empty() && result.back() != '/')
            result += '/';
        pos = slash + 1;
    }
    return result;
}

int DosErrorFromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case ENOENT: return 2;                       // file not found
    case ENOTDIR: case ENAMETOOLONG: case ELOOP:
        return 3;                                // path not found
    case EMFILE: case ENFILE: return 4;          // too many open files
    case EACCES: case EPERM: case EROFS: case EISDIR: case EEXIST: case ENOTEMPTY: case ETXTBSY:
        return 5;                                // access denied
    case EBADF: return 103;                      // file not open
    case EXDEV: return 17;                       // not the same device
    case ENOSPC: case EFBIG: case EDQUOT: return 101;   // disk write error
    default: return 100;                         // disk read error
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
    if (!fileName.empty())
        report += " (" + fileName + ")";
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
        if (errno != ERANGE)
            return "/";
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
                if (c == '\\')
                    c = '/';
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

bool ReadTextLine(FILE* f, std::string& line, size_t maxLen)
{
    line.clear();
    int c = getc(f);
    // Ctrl-Z ends a DOS text file.
    if (c == EOF || c == 0x1A) {
        if (c == 0x1A)
            ungetc(c, f);
        return false;
    }
    while (c != EOF && c != '\n' && c != '\r' && c != 0x1A) {
        if (line.size() < maxLen)
            line.push_back(static_cast<char>(c));
        c = getc(f);
    }
    if (c == '\r') {
        int next = getc(f);
        if (next != '\n' && next != EOF)
            ungetc(next, f);
    } else if (c == 0x1A) {
        ungetc(c, f);
    }
    return true;
}
