/*
 * Converts between other programs' board lists and ForeignBoard records. DetectListFormat tells
 * the formats apart; each reader then strips the byte order mark, parses the text and fills
 * boards. Service addresses pass through ServiceAddress, which joins protocol, host and port into
 * one string, and then Checked, which keeps what the rules accept and writes a note about the
 * rest. The writers go the other way, with SplitAddress taking the stored address apart. When a
 * reader returns false, error is set and boards may hold part of the list, so use it only on true.
 */
#include "admin/listformats.h"

#include <cctype>
#include <ctime>
#include <nlohmann/json.hpp>

#include "admin/formats.h"
#include "lister/rulebook.h"
#include "platform/ascii.h"

namespace {

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

// Text ending in a line break yields a last empty line, and empty text yields one; the callers
// skip blank lines. One CR before the LF is taken off, so CRLF files read like LF files.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A UTF-8 byte order mark some editors put first.
std::string WithoutBom(const std::string& text)
{
    return text.compare(0, 3, "\xef\xbb\xbf") == 0 ? text.substr(3) : text;
}

// The address the rule book takes for a service, in its shortest form:
// telnet without scheme (and without port 23), others with both.
std::string ServiceAddress(std::string protocol, const std::string& host, const std::string& port)
{
    protocol = AsciiLowerText(Trim(protocol));
    if (protocol == "telnets" || protocol == "telnet") protocol = "telnet";
    std::string h = Trim(host);
    // A host that carries its own scheme or port wins over the columns.
    if (h.find("://") != std::string::npos) return h;
    if (h.find(':') != std::string::npos && h.find(':') == h.rfind(':') && Trim(port).empty()) {
        return protocol == "telnet" ? h : protocol + "://" + h;
    }
    if (h.find(':') != h.rfind(':') && h.front() != '[') h = "[" + h + "]"; // IPv6
    std::string p = Trim(port);
    if (protocol == "telnet") return p.empty() || p == "23" ? h : h + ":" + p;
    return protocol + "://" + h + (p.empty() ? "" : ":" + p);
}

// Keeps an address only when the rules take it; says so otherwise.
std::string Checked(const std::string& board, const std::string& address, bool web, std::vector<std::string>& notes)
{
    // A board may have no address, so an empty one leaves no note. Otherwise what comes back is
    // the cleaned form from the rule book, not the text passed in.
    if (address.empty()) return "";
    std::string stored, why;
    const bool ok = web ? CleanWebField(address, stored, why) : CleanAddressField(address, stored, why);
    if (ok) return stored;
    notes.push_back(board + ": " + (web ? "web address " : "address ") + "left out: " + why);
    return "";
}

bool IsConnectable(const std::string& protocol)
{
    const std::string p = AsciiLowerText(Trim(protocol));
    return p == "telnet" || p == "telnets" || p == "ssh" || p == "rlogin";
}

// host and port of an address, the scheme's protocol in SyncTERM's words.
bool SplitAddress(const std::string& address, std::string& protocol, std::string& host, int& port)
{
    BoardAddress a;
    std::string why;
    if (!ParseBoardAddress(address, a, why)) return false;
    protocol = a.scheme;
    // An IPv6 host comes back without its brackets; ServiceAddress puts them on again when an
    // exported list is read.
    host = a.host;
    port = a.port;
    return true;
}

// RFC 4180 records: quoted cells may hold commas, quotes and line breaks.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows, std::string& error)
{
    rows.clear();
    std::vector<std::string> row;
    std::string cell;
    // inQuotes is true between the quotes; quoted stays true from the opening quote to the next
    // comma or line end, which is how text after the closing quote is caught.
    bool quoted = false, inQuotes = false;
    size_t line = 1;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                // A doubled quote stands for one: "a""b" reads as a"b. The i++ steps over the
                // second, which would otherwise close the cell.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    cell += '"';
                    i++;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == '\n') line++;
                cell += c;
            }
            continue;
        }
        if (c == '"') {
            // A quote may open a cell but not turn up in the middle of one: ab"c is refused.
            if (!cell.empty() || quoted) {
                error = "line " + std::to_string(line) + ": a quote inside an unquoted cell";
                return false;
            }
            quoted = inQuotes = true;
        } else if (c == ',') {
            row.push_back(cell);
            cell.clear();
            quoted = false;
        } else if (c == '\r' || c == '\n') {
            // CRLF counts as one line end, and a lone CR or LF counts as well. A row of one empty
            // cell is a blank line and is dropped below.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
            row.push_back(cell);
            cell.clear();
            quoted = false;
            if (!(row.size() == 1 && row[0].empty())) rows.push_back(row);
            row.clear();
            line++;
        } else {
            if (quoted) {
                error = "line " + std::to_string(line) + ": text after a quoted cell";
                return false;
            }
            cell += c;
        }
    }
    if (inQuotes) {
        error = "a quoted cell never ends";
        return false;
    }
    // The last record may lack a line end. With a,b at the end of the text, a is in row and b in
    // cell, and both are stored here; after a final line break both are empty and no extra row
    // appears.
    if (!cell.empty() || !row.empty()) {
        row.push_back(cell);
        rows.push_back(row);
    }
    return true;
}

// A cell written by WriteDirectoryCsv or a spreadsheet: the formula guard off.
std::string CsvValue(const std::string& cell)
{
    // Only an apostrophe followed by a guarded character comes off: '=1 gives =1, but 'Tis stays.
    // The set must match the one CsvField guards against.
    if (cell.size() >= 2 && cell[0] == '\'' && std::string("=+-@\t\r").find(cell[1]) != std::string::npos)
        return cell.substr(1);
    return cell;
}

// The columns of the directory CSV, by the names their headers use.
enum Column { ColName, ColSysop, ColLocation, ColCity, ColState, ColTelnet, ColTelnetPort, ColSsh, ColSshPort,
              ColRlogin, ColRloginPort, ColWeb, ColPhone, ColDescription, ColCount };

// Compares letters and digits only, in lower case, so BBS Name, bbs_name and BBS-NAME all become
// bbsname. A new name in the table must be written in that reduced form or it never matches. -1
// means an unknown column, which the caller passes over.
int ColumnOf(const std::string& header)
{
    std::string h;
    for (char c : AsciiLowerText(Trim(header)))
        if (std::isalnum(static_cast<unsigned char>(c))) h += c;
    static const struct {
        const char* name;
        Column column;
    } names[] = {
        {"bbsname", ColName},        {"name", ColName},           {"bbs", ColName},
        {"sysop", ColSysop},         {"sysopname", ColSysop},     {"location", ColLocation},
        {"city", ColCity},           {"state", ColState},         {"telnetaddress", ColTelnet},
        {"telnet", ColTelnet},       {"address", ColTelnet},      {"host", ColTelnet},
        {"hostname", ColTelnet},     {"telnetport", ColTelnetPort}, {"port", ColTelnetPort},
        {"sshaddress", ColSsh},      {"ssh", ColSsh},             {"sshport", ColSshPort},
        {"rloginaddress", ColRlogin}, {"rlogin", ColRlogin},      {"rloginport", ColRloginPort},
        {"website", ColWeb},         {"web", ColWeb},             {"url", ColWeb},
        {"www", ColWeb},             {"homepage", ColWeb},        {"phone", ColPhone},
        {"phonenumber", ColPhone},   {"dialup", ColPhone},        {"description", ColDescription},
        {"comments", ColDescription}, {"comment", ColDescription}, {"notes", ColDescription},
    };
    for (const auto& n : names)
        if (h == n.name) return n.column;
    return -1;
}

} // namespace

void SplitLocation(const std::string& location, std::string& city, std::string& state)
{
    const std::string l = Trim(location);
    // The last comma counts, and only two letters after it are a state: Austin, TX gives Austin
    // and TX, while Paris, France stays whole as the city with an empty state.
    const size_t comma = l.rfind(',');
    city = l;
    state.clear();
    if (comma == std::string::npos) return;
    const std::string last = Trim(l.substr(comma + 1));
    if (last.size() == 2 && std::isalpha(static_cast<unsigned char>(last[0])) &&
        std::isalpha(static_cast<unsigned char>(last[1]))) {
        city = Trim(l.substr(0, comma));
        state = last;
    }
}

ListFormat DetectListFormat(const std::string& raw)
{
    const std::string text = WithoutBom(raw);
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    // JSON has to be tried before SyncTERM, since both may begin with [. After it a JSON list goes
    // on with { or ], a section with its name.
    if (i < text.size() && text[i] == '[') {
        size_t j = i + 1;
        while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) j++;
        if (j < text.size() && (text[j] == '{' || text[j] == ']')) {
            // Both are arrays of objects: the tool's own names its fields so.
            if (text.find("\"sysopName\"") != std::string::npos || text[j] == ']') return ListFormat::OwnJson;
            return ListFormat::SbbsList;
        }
    }
    for (const std::string& line : Lines(text)) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[' && t.back() == ']') return ListFormat::SyncTerm;
        break;
    }
    // The weakest test comes last: a single comma anywhere makes the text CSV.
    if (text.find(',') != std::string::npos) return ListFormat::Csv;
    return ListFormat::Unknown;
}

const char* ListFormatName(ListFormat format)
{
    switch (format) {
    case ListFormat::OwnJson: return "marqadmin JSON";
    case ListFormat::SyncTerm: return "SyncTERM dialing directory";
    case ListFormat::SbbsList: return "sbbslist.json";
    case ListFormat::Csv: return "BBS directory CSV";
    default: return "unknown";
    }
}

// Works in two passes. The lines are first gathered into entries, as type, address and port may
// come in any order within a section; then each finished entry becomes a board or joins one.
bool ReadSyncTermList(const std::string& raw, std::vector<ForeignBoard>& boards, std::vector<std::string>& notes,
                      std::string& error)
{
    boards.clear();
    struct Entry {
        std::string name, type, address, port, comment;
        int line;
    };
    std::vector<Entry> entries;
    int number = 0;
    for (const std::string& line : Lines(WithoutBom(raw))) {
        number++;
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            if (t.back() != ']' || t.size() < 3) {
                error = "line " + std::to_string(number) + ": a section name is not closed";
                return false;
            }
            entries.push_back({Trim(t.substr(1, t.size() - 2)), "", "", "", "", number});
            continue;
        }
        const size_t eq = t.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(number) + ": neither a [section] nor KEY=VALUE";
            return false;
        }
        if (entries.empty()) continue; // keys before any section belong to no board
        const std::string key = AsciiLowerText(Trim(t.substr(0, eq)));
        const std::string value = Trim(t.substr(eq + 1));
        Entry& e = entries.back();
        if (key == "connectiontype") e.type = value;
        else if (key == "address") e.address = value;
        else if (key == "port") e.port = value;
        else if (key == "comment") e.comment = value;
    }
    for (const Entry& e : entries) {
        ForeignBoard b;
        b.name = e.name;
        b.description = e.comment;
        // A section without ConnectionType counts as telnet.
        const std::string type = e.type.empty() ? "telnet" : e.type;
        if (IsConnectable(type) && !e.address.empty())
            b.address = Checked(e.name, ServiceAddress(type, e.address, e.port), false, notes);
        else if (!e.address.empty())
            notes.push_back(e.name + ": a " + type + " entry has no address the directory takes");
        // A board of two sections (telnet, then "Name     SSH") is one board.
        std::string base = b.name;
        // For Night Owl SSH of type SSH the last word equals the type, so base becomes Night Owl.
        // The word is cut only on such a match; Night Owl with the same type keeps its whole name.
        const size_t blank = base.find_last_of(" \t");
        if (blank != std::string::npos && AsciiLowerText(Trim(base.substr(blank))) == AsciiLowerText(Trim(type)))
            base = Trim(base.substr(0, blank));
        bool merged = false;
        // Looks among the boards already taken, so the first section keeps its name and place, and
        // a later one only fills an address or description still empty. With a telnet address in
        // the first, the SSH address of the second is not used.
        for (ForeignBoard& other : boards) {
            if (BoardNameKey(other.name) != BoardNameKey(b.name) && BoardNameKey(other.name) != BoardNameKey(base))
                continue;
            if (other.address.empty()) other.address = b.address;
            if (other.description.empty()) other.description = b.description;
            merged = true;
            break;
        }
        if (!merged) boards.push_back(b);
    }
    return true;
}

bool ReadSbbsList(const std::string& raw, std::vector<ForeignBoard>& boards, std::vector<std::string>& notes,
                  std::string& error)
{
    boards.clear();
    // The false argument turns exceptions off; a syntax error gives a discarded value instead,
    // tested next.
    nlohmann::json list = nlohmann::json::parse(WithoutBom(raw), nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
        error = "not a JSON array of boards";
        return false;
    }
    // Reads a string or a whole number as text, so a port of 23 and one of "23" both give 23. A
    // missing key, a null or another type gives an empty string.
    auto text = [](const nlohmann::json& o, const char* key) -> std::string {
        if (!o.is_object() || !o.contains(key)) return "";
        const nlohmann::json& v = o[key];
        if (v.is_string()) return v.get<std::string>();
        if (v.is_number_integer()) return std::to_string(v.get<long long>());
        return "";
    };
    size_t n = 0;
    for (const nlohmann::json& bbs : list) {
        n++;
        if (!bbs.is_object() || !bbs.contains("name") || !bbs["name"].is_string()) {
            error = "board " + std::to_string(n) + ": no name";
            return false;
        }
        ForeignBoard b;
        b.name = bbs["name"].get<std::string>();
        if (bbs.contains("sysop") && bbs["sysop"].is_array() && !bbs["sysop"].empty())
            b.sysop = text(bbs["sysop"][0], "name");
        b.location = text(bbs, "location");
        b.web = Checked(b.name, text(bbs, "web_site"), true, notes);
        if (bbs.contains("service") && bbs["service"].is_array()) {
            for (const nlohmann::json& s : bbs["service"]) {
                const std::string protocol = text(s, "protocol");
                // A modem service supplies the phone, and the first connectable one that passes
                // the check supplies the address. A refused address leaves b.address empty, so the
                // next service gets its turn.
                if (AsciiLowerText(protocol) == "modem" && b.phone.empty()) b.phone = text(s, "address");
                if (!IsConnectable(protocol) || !b.address.empty()) continue;
                b.address = Checked(b.name, ServiceAddress(protocol, text(s, "address"), text(s, "port")), false,
                                    notes);
            }
        }
        if (bbs.contains("description")) {
            const nlohmann::json& d = bbs["description"];
            if (d.is_string()) b.description = d.get<std::string>();
            if (d.is_array())
                for (const nlohmann::json& line : d)
                    if (line.is_string()) b.description += (b.description.empty() ? "" : "\n") + line.get<std::string>();
        }
        boards.push_back(b);
    }
    return true;
}

bool ReadDirectoryCsv(const std::string& raw, std::vector<ForeignBoard>& boards, std::vector<std::string>& notes,
                      std::string& error)
{
    boards.clear();
    std::vector<std::vector<std::string>> rows;
    if (!ParseCsv(WithoutBom(raw), rows, error)) return false;
    if (rows.empty()) {
        error = "no header row";
        return false;
    }
    // at[c] is the position of column c in a row, -1 when the header lacks it. ColCount must stay
    // the last enumerator, since it sizes this array.
    int at[ColCount];
    for (int& a : at) a = -1;
    for (size_t i = 0; i < rows[0].size(); i++) {
        const int c = ColumnOf(rows[0][i]);
        // The first column wins when two headers mean the same, as telnet and host both mean
        // ColTelnet.
        if (c >= 0 && at[c] < 0) at[c] = static_cast<int>(i);
    }
    if (at[ColName] < 0) {
        error = "the header row names no BBS name column";
        return false;
    }
    for (size_t r = 1; r < rows.size(); r++) {
        const std::vector<std::string>& row = rows[r];
        // A row may be shorter than the header; its missing cells read as empty.
        auto cell = [&](int c) { return at[c] >= 0 && static_cast<size_t>(at[c]) < row.size() ? Trim(CsvValue(row[at[c]])) : std::string(); };
        ForeignBoard b;
        b.name = cell(ColName);
        if (b.name.empty()) {
            error = "line " + std::to_string(r + 1) + ": no BBS name";
            return false;
        }
        b.sysop = cell(ColSysop);
        b.location = cell(ColLocation);
        // A file with separate columns gets the joined form: Austin and TX become Austin, TX,
        // which SplitLocation can take apart again.
        if (b.location.empty() && !cell(ColCity).empty())
            b.location = cell(ColCity) + (cell(ColState).empty() ? "" : ", " + cell(ColState));
        b.phone = cell(ColPhone);
        b.web = Checked(b.name, cell(ColWeb), true, notes);
        b.description = cell(ColDescription);
        // A board holds one address, so telnet is tried first, then SSH, then RLogin; an address
        // that fails the check lets the next one in.
        if (!cell(ColTelnet).empty())
            b.address = Checked(b.name, ServiceAddress("telnet", cell(ColTelnet), cell(ColTelnetPort)), false, notes);
        if (b.address.empty() && !cell(ColSsh).empty())
            b.address = Checked(b.name, ServiceAddress("ssh", cell(ColSsh), cell(ColSshPort)), false, notes);
        if (b.address.empty() && !cell(ColRlogin).empty())
            b.address = Checked(b.name, ServiceAddress("rlogin", cell(ColRlogin), cell(ColRloginPort)), false, notes);
        boards.push_back(b);
    }
    return true;
}

std::string WriteSyncTermList(const std::vector<ForeignBoard>& boards)
{
    std::string out = "; Board directory exported by marqadmin\n\n";
    for (const ForeignBoard& b : boards) {
        std::string protocol, host;
        int port = 0;
        // A board whose address does not parse is left out of this list; the other two writers
        // keep it without an address.
        if (!SplitAddress(b.address, protocol, host, port)) continue;
        const char* type = protocol == "ssh" ? "SSH" : protocol == "rlogin" ? "RLogin" : "Telnet";
        out += "[" + b.name + "]\n";
        out += std::string("\tConnectionType=") + type + "\n";
        out += "\tAddress=" + host + "\n";
        out += "\tPort=" + std::to_string(port) + "\n";
        std::string comment = b.description;
        // The format has one line for each key, so a line break in a description would start a new
        // line that the reader refuses or takes for a key. Breaks become spaces.
        for (char& c : comment)
            if (c == '\n' || c == '\r') c = ' ';
        if (!Trim(comment).empty()) out += "\tComment=" + Trim(comment) + "\n";
        out += "\n";
    }
    return out;
}

std::string WriteSbbsList(const std::vector<ForeignBoard>& boards)
{
    nlohmann::json list = nlohmann::json::array();
    for (const ForeignBoard& b : boards) {
        nlohmann::json bbs;
        bbs["name"] = b.name;
        bbs["sysop"] = nlohmann::json::array({nlohmann::json{{"name", b.sysop}}});
        bbs["location"] = b.location;
        nlohmann::json services = nlohmann::json::array();
        std::string protocol, host;
        int port = 0;
        if (SplitAddress(b.address, protocol, host, port))
            services.push_back({{"protocol", protocol}, {"address", host}, {"port", port}});
        if (!b.phone.empty()) services.push_back({{"protocol", "modem"}, {"address", b.phone}});
        bbs["service"] = services;
        if (!b.web.empty()) bbs["web_site"] = b.web;
        nlohmann::json lines = nlohmann::json::array();
        size_t start = 0;
        // The <= lets a description that ends in a line break give its last, empty line. For a,
        // line break, b the size is 3: the loop takes a, then b, and ends with start at 4. An
        // empty description gives an empty array.
        while (!b.description.empty() && start <= b.description.size()) {
            size_t end = b.description.find('\n', start);
            if (end == std::string::npos) end = b.description.size();
            lines.push_back(b.description.substr(start, end - start));
            start = end + 1;
        }
        bbs["description"] = lines;
        bbs["entry"] = {{"created", {{"by", "marqadmin"}}}};
        list.push_back(bbs);
    }
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw.
    return list.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string WriteDirectoryCsv(const std::vector<ForeignBoard>& boards)
{
    std::string out = "BBS Name,Sysop,Location,Telnet Address,Telnet Port,SSH Address,SSH Port,RLogin Address,"
                      "RLogin Port,Web Site,Phone,Description\r\n";
    for (const ForeignBoard& b : boards) {
        std::string protocol, host, cells[3][2];
        int port = 0;
        if (SplitAddress(b.address, protocol, host, port)) {
            // The index follows the header's order: 0 telnet, 1 SSH, 2 RLogin. At most one pair is
            // filled and the others stay empty, so a row always has the header's twelve cells.
            const int i = protocol == "ssh" ? 1 : protocol == "rlogin" ? 2 : 0;
            cells[i][0] = host;
            cells[i][1] = std::to_string(port);
        }
        out += CsvField(b.name) + "," + CsvField(b.sysop) + "," + CsvField(b.location);
        for (auto& c : cells) out += "," + CsvField(c[0]) + "," + CsvField(c[1]);
        out += "," + CsvField(b.web) + "," + CsvField(b.phone) + "," + CsvField(b.description) + "\r\n";
    }
    return out;
}
