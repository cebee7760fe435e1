// DOS names on Linux: paths found whatever their case, directories and
// what stands at a path.
#include "platform/dospaths.h"

#include "platform/ascii.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

std::string DosDirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int64_t DosFileSize(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}
