#include "admin/htmlpage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "admin/fields.h"
#include "door/ansi.h"
#include "door/paged.h"
#include "door/screenwriter.h"
#include "door/session.h"
#include "lister/addressfile.h"
#include "lister/checkrecords.h"
#include "lister/rulebook.h"
#include "lister/screens.h"
#include "platform/dosfiles.h"

namespace {

const char* const PageStyle = R"(
body { background: #202020; color: #e0e0e0; font-family: sans-serif; margin: 1em; }
h1 { font-size: 1.4em; }
.card { background: #101010; border: 1px solid #555; margin: 1em 0; padding: 0.8em; }
.card h2 { margin: 0 0 0.4em 0; font-size: 1.2em; color: #ffff55; }
.card dl { display: grid; grid-template-columns: max-content auto; gap: 0.1em 1em; margin: 0 0 0.6em 0; }
.card dt { color: #aaaaaa; }
.card dd { margin: 0; }
.description, .screen { font-family: "DejaVu Sans Mono", monospace; white-space: pre; }
.description { margin: 0 0 0.6em 0; }
.screen { display: inline-block; font-size: 16px; line-height: 1; background: #000; }
.line { height: 1em; }
.missing { color: #ff5555; }
.checked { color: #aaaaaa; margin: 0 0 0.4em 0; }
a { color: #55ffff; }
@keyframes blink { 50% { color: transparent; } }
.blink { animation: blink 1s step-end infinite; }
)";

const char* const Palette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

std::string ColourRules()
{
    std::string css;
    for (int i = 0; i < 16; i++) css += ".f" + std::to_string(i) + " { color: " + Palette[i] + "; }\n";
    for (int i = 0; i < 8; i++) css += ".b" + std::to_string(i) + " { background: " + Palette[i] + "; }\n";
    return css;
}

bool BlankCell(const Cell& c)
{
    return (c.ch == ' ' || c.ch == 0) && (c.attr & 0x70) == 0;
}

std::string Text(const std::string& bytes)
{
    return HtmlEscape(DisplayText(bytes));
}

// Replaces dir/name whole (a link there is replaced, never followed).
bool WriteFileIn(const std::string& dir, const std::string& name, const std::string& data, std::string& error)
{
    int err = 0;
    if (DosReplaceFile(dir + "/" + name, "." + name, data.data(), data.size(), err) == DosReplaceStep::Done)
        return true;
    error = "cannot write " + dir + "/" + name + ": " + std::strerror(err);
    return false;
}

// A screen file of the home the door would show; a link is never followed.
bool ReadScreenFile(const std::string& name, std::string& data)
{
    data.clear();
    if (!ScreenFileShown(name)) return false;
    const int fd = DosOpenRead(DosPath(ScreenFilePath(name)), false);
    if (fd < 0) return false;
    bool failed = false;
    char buf[8192];
    for (;;) {
        const size_t n = DosReadUpTo(fd, buf, sizeof buf, &failed);
        data.append(buf, n);
        if (n < sizeof buf || failed) break;
    }
    DosClose(fd);
    return !failed;
}

std::string SlotFileName(int slot, const char* ext)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "slot-%03d.%s", slot, ext);
    return buf;
}

// What an export killed mid-way left: the temporary files of WriteFileIn,
// ".index.html.XXXXXX" and ".slot-NNN.rip.XXXXXX". Run only under the
// directory's export lock, so no other export is writing one.
void RemoveLeftTempFiles(const std::string& dir)
{
    std::vector<std::string> prefixes = {".index.html"};
    for (int n = 1; n <= MaxListings; n++) prefixes.push_back("." + SlotFileName(n, "rip"));
    for (const std::string& name : DosDirectoryNames(dir)) {
        if (name.size() < 8 || name[0] != '.') continue;
        for (const std::string& prefix : prefixes) {
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            DosRemoveLeftTempFiles(dir, prefix);
            break;
        }
    }
}

// The address as a link a terminal program opens: scheme://host:port.
std::string AddressLink(const std::string& address)
{
    BoardAddress a;
    std::string why;
    if (!ParseBoardAddress(address, a, why)) return "";
    const std::string host = a.ipv6 ? "[" + a.host + "]" : a.host;
    const std::string href = a.scheme + "://" + host + ":" + std::to_string(a.port);
    return "<a href=\"" + HtmlEscape(href) + "\">" + HtmlEscape(address) + "</a>";
}

std::string WebLink(const std::string& web)
{
    std::string why;
    if (!CheckWebAddress(web, why)) return "";
    return "<a href=\"" + HtmlEscape(web) + "\" rel=\"nofollow noopener\">" + HtmlEscape(web) + "</a>";
}

// When the board last answered a check, and the first screen it showed.
std::string CheckedPart(const SideValues& sides, int slot)
{
    CheckRecord r;
    if (AddressOf(sides, slot).address.empty() || !DecodeCheckRecord(sides.at(CheckSide, slot), r) || r.tried == 0)
        return "";
    std::string label, date;
    CheckRowText(r, label, date);
    const bool answering = label[0] == 'L';
    std::string h = std::string("<p class=\"checked\">") + (answering ? "Last answered " : "No answer since ") +
                    HtmlEscape(date) + "</p>\n";
    std::string bytes;
    std::vector<CellRow> rows;
    if (!r.screen.empty() && ReadCheckScreen(r.screen, bytes) &&
        RenderAnsiFile(std::string(CheckScreenDir) + "\\" + r.screen, rows) && !rows.empty())
        h += "<div class=\"screen firstScreen\" title=\"First screen\">" + CellsToHtml(rows) + "</div>\n";
    return h;
}

std::string Card(const Listing& l, int slot, const std::string& dir, std::vector<std::string>& notes,
                 std::string& error, bool& failed, const SideValues& sides)
{
    std::string h = "<article class=\"card\" id=\"slot-" + std::to_string(slot) + "\">\n";
    h += "<h2 class=\"bbsName\">" + Text(FieldBytes(l, FieldBbsName)) + "</h2>\n<dl>\n";
    auto item = [&](const char* label, const char* cls, const std::string& value) {
        h += std::string("<dt>") + label + "</dt><dd class=\"" + cls + "\">" + value + "</dd>\n";
    };
    item("Sysop", "sysopName", Text(FieldBytes(l, FieldSysopName)));
    item("City", "city", Text(FieldBytes(l, FieldCity)));
    item("State", "state", Text(FieldBytes(l, FieldState)));
    item("Area code", "areaCode", Text(FieldBytes(l, FieldAreaCode)));
    item("Telephone", "phoneNumber", Text(FieldBytes(l, FieldPhoneNumber)));
    const ListingAddress address = AddressOf(sides, slot);
    if (const std::string link = AddressLink(address.address); !link.empty()) item("Address", "address", link);
    if (const std::string link = WebLink(address.web); !link.empty()) item("Web", "web", link);
    h += "</dl>\n<div class=\"description\">";
    for (const std::string& row : DescriptionRows(FieldBytes(l, FieldDescription)))
        h += "<div class=\"line\">" + HtmlEscape(row) + "</div>";
    h += "</div>\n";
    h += CheckedPart(sides, slot);

    const std::string ansi = FieldBytes(l, FieldAnsiScreen);
    std::vector<CellRow> rows;
    if (!ansi.empty()) {
        if (ScreenFileShown(ansi) && RenderAnsiFile(ScreenFilePath(ansi), rows)) {
            h += "<div class=\"screen\" title=\"" + Text(ansi) + "\">" + CellsToHtml(rows) + "</div>\n";
        } else {
            h += "<p class=\"ansi missing\">ANSI screen " + Text(ansi) + " is missing</p>\n";
            notes.push_back("slot " + std::to_string(slot) + ": ANSI screen " + DisplayText(ansi) + " is missing");
        }
    }
    const std::string rip = FieldBytes(l, FieldRipScreen);
    if (!rip.empty()) {
        std::string data;
        if (ReadScreenFile(rip, data)) {
            const std::string safe = SlotFileName(slot, "rip");
            if (!WriteFileIn(dir, safe, data, error)) failed = true;
            h += "<p class=\"rip\"><a href=\"" + safe + "\" download>RIP screen " + Text(rip) + "</a></p>\n";
        } else {
            h += "<p class=\"rip missing\">RIP screen " + Text(rip) + " is missing</p>\n";
            notes.push_back("slot " + std::to_string(slot) + ": RIP screen " + DisplayText(rip) + " is missing");
        }
    }
    return h + "</article>\n";
}

} // namespace

std::string HtmlEscape(const std::string& utf8)
{
    std::string out;
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

bool RenderAnsiFile(const std::string& dosName, std::vector<CellRow>& rows)
{
    rows.clear();
    if (DosEntryKind(DosPath(dosName), true) != DosEntry::File) return false;

    // The door's state when it shows a screen: ANSI colours, local mode,
    // the window above the status line cleared in white on black.
    DoorSession.AnsiGraphics = true;
    DoorSession.BaudRate = 0;
    ScreenReset();
    LocalAnsiReset();
    ScreenWindow(1, 1, ScreenCols, 23);
    WriterClear(0x0F);
    ShowTextFile(dosName, false);

    int last = 0;
    for (int r = 0; r < 23; r++)
        for (int c = 0; c < ScreenCols; c++)
            if (!BlankCell(ScreenCells[r][c])) last = r + 1;
    for (int r = 0; r < last; r++) {
        CellRow row;
        for (int c = 0; c < ScreenCols; c++) row[static_cast<size_t>(c)] = ScreenCells[r][c];
        rows.push_back(row);
    }
    ScreenReset();
    return true;
}

std::string CellsToHtml(const std::vector<CellRow>& rows)
{
    std::string h;
    for (const CellRow& row : rows) {
        h += "<div class=\"line\">";
        size_t c = 0;
        while (c < row.size()) {
            const uint8_t attr = row[c].attr;
            std::string text;
            size_t e = c;
            while (e < row.size() && row[e].attr == attr) {
                text += DisplayText(std::string(1, static_cast<char>(row[e].ch)));
                e++;
            }
            h += "<span class=\"f" + std::to_string(attr & 0x0F) + " b" + std::to_string((attr >> 4) & 0x07) +
                 ((attr & 0x80) ? " blink" : "") + "\">" + HtmlEscape(text) + "</span>";
            c = e;
        }
        h += "</div>";
    }
    return h;
}

bool ExportHtml(const ListingTable& table, const std::string& dir, std::string& error, std::vector<std::string>& notes)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (mkdir(dir.c_str(), 0755) != 0) {
            error = "cannot make " + dir + ": " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        error = dir + " is not a directory";
        return false;
    }
    // One export at a time into a directory: the lock goes with the handle.
    const int lockFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd < 0 || flock(lockFd, LOCK_EX) != 0) {
        error = "cannot lock " + dir + ": " + std::strerror(errno);
        if (lockFd >= 0) close(lockFd);
        return false;
    }
    struct DirLock {
        int fd;
        ~DirLock() { close(fd); }
    } held{lockFd};
    RemoveLeftTempFiles(dir);

    int boards = 0;
    for (int n = 1; n <= MaxListings; n++)
        if (SlotUsed(table[n])) boards++;

    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'\">\n"
                       "<title>Board directory</title>\n<style>";
    page += PageStyle + ColourRules() + "</style>\n</head>\n<body>\n";
    page += "<h1>" + HtmlEscape(TitleLine) + ": board directory</h1>\n";
    page += "<p class=\"count\">" + std::to_string(boards) + (boards == 1 ? " board" : " boards") + "</p>\n";
    bool failed = false;
    // The side values of the listings as the files hold them now; a listing
    // changed since table was read has none.
    static ListingTable now;
    static SideValues sides, mine;
    ReadListingTableNow(now, nullptr, &sides);
    ClearSideValues(mine);
    std::map<std::string, int> slotNow;
    for (int n = 1; n <= MaxListings; n++)
        if (SlotUsed(now[n])) slotNow.emplace(ListingKey(now[n]), n);
    for (int n = 1; n <= MaxListings; n++) {
        const auto found = SlotUsed(table[n]) ? slotNow.find(ListingKey(table[n])) : slotNow.end();
        if (found != slotNow.end())
            for (int f = 0; f < SideFileCount; f++) mine.at(f, n) = sides.at(f, found->second);
    }
    for (int n = 1; n <= MaxListings && !failed; n++)
        if (SlotUsed(table[n])) page += Card(table[n], n, dir, notes, error, failed, mine);
    page += "</body>\n</html>\n";
    if (failed) return false;
    return WriteFileIn(dir, "index.html", page, error);
}
