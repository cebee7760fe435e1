// MARQLIN.CHK's values: "tried<TAB>answered<TAB>failingSince<TAB>outcome<TAB>
// protocol<TAB>screen", the times in Unix seconds.
#include "lister/checkrecords.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "lister/addressfile.h"
#include "platform/dosfiles.h"

namespace {

const char* const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const Outcomes[] = {"answered", "refused", "no such host", "timed out", "closed at once"};
const char* const Protocols[] = {"telnet", "ssh", "rlogin"};

bool Number(const std::string& text, int64_t& value)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoll(text);
    return true;
}

template <size_t N> bool OneOf(const std::string& text, const char* const (&words)[N])
{
    for (const char* w : words)
        if (text == w) return true;
    return false;
}

bool PlainName(const std::string& name)
{
    if (name.size() != 20 || name.substr(16) != ".SCR") return false;
    return name.substr(0, 16).find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

std::string DirPath()
{
    return DosPath(CheckScreenDir);
}

bool CheckValueOk(const std::string& value)
{
    CheckRecord r;
    return DecodeCheckRecord(value, r);
}

} // namespace

const SideFileKind CheckFileKind = {"MARQLIN.CHK", "MARQCHK\x1a", 128, CheckValueOk};

std::string EncodeCheckRecord(const CheckRecord& r)
{
    return std::to_string(r.tried) + "\t" + std::to_string(r.answered) + "\t" + std::to_string(r.failingSince) +
           "\t" + r.outcome + "\t" + r.protocol + "\t" + r.screen;
}

bool DecodeCheckRecord(const std::string& value, CheckRecord& r)
{
    std::vector<std::string> f;
    size_t a = 0;
    while (f.size() < 7) {
        const size_t t = value.find('\t', a);
        f.push_back(value.substr(a, t == std::string::npos ? std::string::npos : t - a));
        if (t == std::string::npos) break;
        a = t + 1;
    }
    CheckRecord d;
    if (f.size() != 6 || !Number(f[0], d.tried) || !Number(f[1], d.answered) || !Number(f[2], d.failingSince) ||
        !OneOf(f[3], Outcomes) || !OneOf(f[4], Protocols) || (!f[5].empty() && !PlainName(f[5])))
        return false;
    d.outcome = f[3];
    d.protocol = f[4];
    d.screen = f[5];
    r = d;
    return true;
}

bool ListerCheckRecord(int slot, CheckRecord& r)
{
    if (slot < 1 || slot > MaxListings) return false;
    const std::string& value = ListerSides.at(CheckSide, slot);
    return !value.empty() && DecodeCheckRecord(value, r);
}

std::string CheckScreenName(const std::string& key)
{
    // FNV-1a, 64 bits.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string name;
    for (int shift = 60; shift >= 0; shift -= 4) name += digits[(h >> shift) & 15];
    return name + ".SCR";
}

bool ReadCheckScreen(const std::string& name, std::string& bytes)
{
    bytes.clear();
    if (!PlainName(name)) return false;
    const std::string dir = DirPath();
    if (DosEntryKind(dir, false) != DosEntry::Directory) return false;
    const int fd = DosOpenRead(dir + "/" + name, false);
    if (fd < 0) return false;
    bytes.resize(CheckScreenLimit);
    bool failed = false;
    bytes.resize(DosReadUpTo(fd, bytes.data(), bytes.size(), &failed));
    DosClose(fd);
    return !failed;
}

bool WriteCheckScreen(const std::string& name, const std::string& bytes, std::string& error)
{
    std::string dir = DirPath();
    const DosEntry kind = DosEntryKind(dir, false);
    if (kind == DosEntry::None) {
        if (mkdir(dir.c_str(), 0775) != 0 && errno != EEXIST) {
            error = std::string("cannot make ") + CheckScreenDir + ": " + std::strerror(errno);
            return false;
        }
    } else if (kind != DosEntry::Directory) {
        error = std::string(CheckScreenDir) + " is not a directory; screens not kept";
        return false;
    }
    int err = 0;
    const std::string target = dir + "/" + name;
    if (DosEntryKind(target, false) == DosEntry::Link) unlink(target.c_str());
    if (DosReplaceFile(target, name, bytes.data(), bytes.size(), err) != DosReplaceStep::Done) {
        error = "cannot write " + name + ": " + std::strerror(err);
        return false;
    }
    return true;
}

void RemoveStaleCheckScreens(const SideRecords& records)
{
    const std::string dir = DirPath();
    if (DosEntryKind(dir, false) != DosEntry::Directory) return;
    std::vector<std::string> names;
    for (const auto& [key, value] : records.byKey) {
        CheckRecord r;
        if (DecodeCheckRecord(value, r) && !r.screen.empty()) names.push_back(r.screen);
    }
    for (const std::string& name : DosDirectoryNames(dir)) {
        bool named = false;
        for (const std::string& n : names) named = named || n == name;
        // Only our own names, and temporaries a cut-short write left.
        if (!named && (PlainName(name) || (name.size() > 20 && PlainName(name.substr(0, 20)))))
            unlink((dir + "/" + name).c_str());
    }
}

std::string CheckDateText(int64_t unixSeconds)
{
    const time_t t = static_cast<time_t>(unixSeconds);
    tm local{};
    localtime_r(&t, &local);
    return std::string(DayNames[local.tm_wday % 7]) + " " + std::to_string(local.tm_mon + 1) + "/" +
           std::to_string(local.tm_mday) + "/" + std::to_string(local.tm_year + 1900);
}

void CheckRowText(const CheckRecord& r, std::string& label, std::string& date)
{
    const bool answering = r.failingSince == 0 && r.answered != 0;
    label = answering ? "Last Answered :" : "No Answer Since :";
    date = CheckDateText(answering ? r.answered : r.failingSince ? r.failingSince : r.tried);
}
