// MARQLIN.CHK: "key<TAB>tried<TAB>answered<TAB>failingSince<TAB>outcome<TAB>
// protocol<TAB>screen" a line, the key in hex so any bytes fit.
#include "lister/checkrecords.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfiles.h"

namespace {

const char* const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const Outcomes[] = {"answered", "refused", "no such host", "timed out", "closed at once"};
const char* const Protocols[] = {"telnet", "ssh", "rlogin"};

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool Unhex(const std::string& text, std::string& out)
{
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; k++) {
            const char c = text[i + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
    }
    return true;
}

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

} // namespace

std::vector<CheckRecord> ParseCheckRecords(const std::string& text)
{
    std::vector<CheckRecord> records;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f;
        size_t a = 0;
        while (true) {
            const size_t t = line.find('\t', a);
            f.push_back(line.substr(a, t == std::string::npos ? std::string::npos : t - a));
            if (t == std::string::npos) break;
            a = t + 1;
        }
        CheckRecord r;
        if (f.size() != 7 || !Unhex(f[0], r.key) || r.key.empty() || !Number(f[1], r.tried) ||
            !Number(f[2], r.answered) || !Number(f[3], r.failingSince) || !OneOf(f[4], Outcomes) ||
            !OneOf(f[5], Protocols) || (!f[6].empty() && !PlainName(f[6])))
            continue;
        r.outcome = f[4];
        r.protocol = f[5];
        r.screen = f[6];
        if (FindCheckRecord(records, r.key)) continue; // the first one counts
        records.push_back(r);
    }
    return records;
}

std::string CheckRecordsText(const std::vector<CheckRecord>& records)
{
    std::string text;
    for (const CheckRecord& r : records)
        text += Hex(r.key) + "\t" + std::to_string(r.tried) + "\t" + std::to_string(r.answered) + "\t" +
                std::to_string(r.failingSince) + "\t" + r.outcome + "\t" + r.protocol + "\t" + r.screen + "\n";
    return text;
}

std::vector<CheckRecord> ReadCheckRecords()
{
    const std::string path = DosPath(CheckFileName);
    const int64_t size = DosFileSize(path);
    if (size <= 0 || size > CheckFileLimit) return {};
    const int fd = DosOpenRead(path, false);
    if (fd < 0) return {};
    std::string text(static_cast<size_t>(size), '\0');
    bool failed = false;
    text.resize(DosReadUpTo(fd, text.data(), text.size(), &failed));
    DosClose(fd);
    if (failed) return {};
    return ParseCheckRecords(text);
}

const CheckRecord* FindCheckRecord(const std::vector<CheckRecord>& records, const std::string& key)
{
    for (const CheckRecord& r : records)
        if (r.key == key) return &r;
    return nullptr;
}

bool WriteCheckRecords(const std::vector<CheckRecord>& records, std::string& error)
{
    const std::string text = CheckRecordsText(records);
    int err = 0;
    const std::string target = DosPath(CheckFileName);
    if (DosEntryKind(target, false) == DosEntry::Link) {
        error = std::string(CheckFileName) + " is a link; not written";
        return false;
    }
    if (DosReplaceFile(target, CheckFileName, text.data(), text.size(), err) != DosReplaceStep::Done) {
        error = std::string("cannot write ") + CheckFileName + ": " + std::strerror(err);
        return false;
    }
    return true;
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

void RemoveStaleCheckScreens(const std::vector<CheckRecord>& records)
{
    const std::string dir = DirPath();
    if (DosEntryKind(dir, false) != DosEntry::Directory) return;
    for (const std::string& name : DosDirectoryNames(dir)) {
        bool named = false;
        for (const CheckRecord& r : records) named = named || r.screen == name;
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
