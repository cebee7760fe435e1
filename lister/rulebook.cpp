#include "lister/rulebook.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>

#include "lister/addressfile.h"
#include "platform/ascii.h"

namespace {

bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

bool Alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Lower(std::string s)
{
    return AsciiLowerText(std::move(s));
}

// Dotted decimal with four parts of 0 to 255.
bool Ipv4(const std::string& host)
{
    in_addr a;
    return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

bool Ipv6(const std::string& host)
{
    in6_addr a;
    return host.find('%') == std::string::npos && inet_pton(AF_INET6, host.c_str(), &a) == 1;
}

// A DNS name: labels of letters, digits and inner hyphens, 1 to 63 each,
// 253 in all, an optional final dot; the last label not all digits.
bool DnsName(std::string host, std::string& why)
{
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty() || host.size() > 253) {
        why = "the host name is empty or too long";
        return false;
    }
    size_t start = 0;
    std::string last;
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string::npos) end = host.size();
        const std::string label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63) {
            why = "the host name has an empty or overlong part";
            return false;
        }
        for (char c : label)
            if (!Alpha(c) && !Digit(c) && c != '-') {
                why = "the host name may hold only letters, digits, hyphens and dots";
                return false;
            }
        if (label.front() == '-' || label.back() == '-') {
            why = "a part of the host name begins or ends with a hyphen";
            return false;
        }
        last = label;
        start = end + 1;
    }
    bool numeric = true;
    for (char c : last) numeric = numeric && Digit(c);
    if (numeric) {
        why = "the host looks like an IP address but is none";
        return false;
    }
    return true;
}

bool ParsePort(const std::string& text, int& port, std::string& why)
{
    if (text.empty() || text.size() > 5) {
        why = "the port must be a number from 1 to 65535";
        return false;
    }
    int value = 0;
    for (char c : text) {
        if (!Digit(c)) {
            why = "the port must be a number from 1 to 65535";
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) {
        why = "the port must be a number from 1 to 65535";
        return false;
    }
    port = value;
    return true;
}

// Only printable ASCII without blanks; says why otherwise.
bool PlainText(const std::string& text, std::string& why)
{
    for (unsigned char c : text) {
        if (c >= 0x80) {
            why = "only plain ASCII is allowed (an international name in its xn-- form)";
            return false;
        }
        if (c <= 0x20 || c == 0x7F) {
            why = "no blanks or control characters are allowed";
            return false;
        }
    }
    return true;
}

// host[:port] after the scheme: brackets around an IPv6 address, or a bare
// IPv6 address without a port.
bool ParseHostPort(const std::string& text, std::string& host, int& port, bool& ipv6, bool portAllowedBare,
                   std::string& why)
{
    ipv6 = false;
    if (text.find('@') != std::string::npos) {
        why = "no user name or password may be part of the address";
        return false;
    }
    if (text.empty()) {
        why = "the host is missing";
        return false;
    }
    if (text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) {
            why = "a bracket is not closed";
            return false;
        }
        host = text.substr(1, close - 1);
        if (!Ipv6(host)) {
            why = "the brackets hold no IPv6 address";
            return false;
        }
        ipv6 = true;
        const std::string rest = text.substr(close + 1);
        if (rest.empty()) return true;
        if (rest[0] != ':') {
            why = "only a port may follow the brackets";
            return false;
        }
        return ParsePort(rest.substr(1), port, why);
    }
    if (text.find_first_of("[]") != std::string::npos) {
        why = "brackets belong around an IPv6 address only";
        return false;
    }
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
        if (!portAllowedBare || !Ipv6(text)) {
            why = "an IPv6 address with a port goes in brackets: [address]:port";
            return false;
        }
        host = text;
        ipv6 = true;
        return true;
    }
    host = text.substr(0, colon);
    if (colon != std::string::npos && !ParsePort(text.substr(colon + 1), port, why)) return false;
    if (Ipv4(host)) return true;
    return DnsName(host, why);
}

// The scheme before "://", in lower case; "" when there is none.
std::string SchemeOf(const std::string& text, size_t& rest)
{
    const size_t sep = text.find("://");
    rest = 0;
    if (sep == std::string::npos) return "";
    for (size_t i = 0; i < sep; i++)
        if (!Alpha(text[i]) && !(i > 0 && (Digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')))
            return "";
    rest = sep + 3;
    return Lower(text.substr(0, sep));
}

std::string Trimmed(const std::string& typed)
{
    size_t begin = 0, end = typed.size();
    while (begin < end && (typed[begin] == ' ' || typed[begin] == '\0')) begin++;
    while (end > begin && (typed[end - 1] == ' ' || typed[end - 1] == '\0')) end--;
    return typed.substr(begin, end - begin);
}

std::string Clipped(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

} // namespace

const FieldInfo Fields[FieldCount] = {
    {"bbsName", "Board", 30, 30, FieldKeys::Name, true},
    {"sysopName", "Sysop", 30, 30, FieldKeys::Printable, false},
    {"city", "City", 30, 30, FieldKeys::Name, true},
    {"state", "State", 30, 2, FieldKeys::Name, true},
    {"areaCode", "Area", 3, 3, FieldKeys::Name, true},
    {"phoneNumber", "Phone", 8, 8, FieldKeys::Name, true},
    {"description", "Description", 254, 254, FieldKeys::Description, false},
    {"ansiScreen", "ANSI", 13, 13, FieldKeys::Name, false},
    {"ripScreen", "RIP", 13, 13, FieldKeys::Name, false},
};

bool NameFieldKey(uint8_t key)
{
    return (key >= 64 && key <= 90) || (key >= 97 && key <= 122) || (key >= '0' && key <= '9') || key == ' ' ||
           key == '\'' || key == ',' || key == '-' || key == '.';
}

bool AddressFieldKey(uint8_t key)
{
    return Alpha(static_cast<char>(key)) || Digit(static_cast<char>(key)) ||
           (key != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=%", key) != nullptr);
}

bool EditorKey(uint8_t key)
{
    return key >= 32 && key <= 126;
}

bool FieldByteTypeable(int field, uint8_t c)
{
    switch (Fields[field].keys) {
    case FieldKeys::Name: return NameFieldKey(c);
    case FieldKeys::Printable: return EditorKey(c);
    case FieldKeys::Description: return EditorKey(c) || c == '\r' || c == '\n';
    }
    return false;
}

std::string AddFormValue(int field, const std::string& typed)
{
    return Fields[field].upper ? AsciiUpperText(typed) : typed;
}

std::string JoinedTelephone(const std::string& first, const std::string& second)
{
    const std::string number = first + "-" + second;
    return number.size() < 8 ? "" : number;
}

bool TelephoneForm(const std::string& number)
{
    bool ok = number.size() == 8 && number[3] == '-';
    for (size_t i = 0; ok && i < number.size(); i++) ok = i == 3 || Alpha(number[i]) || Digit(number[i]);
    return ok;
}

bool ParseBoardAddress(const std::string& text, BoardAddress& address, std::string& why)
{
    address = BoardAddress{};
    if (text.empty()) {
        why = "no address given";
        return false;
    }
    if (text.size() > AddressWidth) {
        why = "the address is longer than 60 characters";
        return false;
    }
    if (!PlainText(text, why)) return false;
    size_t rest = 0;
    std::string scheme = SchemeOf(text, rest);
    if (rest == 0 && text.find("://") != std::string::npos) {
        why = "the address must begin with telnet://, ssh:// or rlogin://, or be a host name";
        return false;
    }
    if (rest == 0) {
        // "javascript:..." or "data:..." have no "//" and fail as hosts
        // unless a port follows: a scheme-looking name with no digits after it
        // is refused by the port rule.
        scheme = "telnet";
    } else if (scheme != "telnet" && scheme != "ssh" && scheme != "rlogin") {
        why = "the address must begin with telnet://, ssh:// or rlogin://, or be a host name";
        return false;
    }
    std::string hostPort = text.substr(rest);
    if (!hostPort.empty() && hostPort.back() == '/') hostPort.pop_back(); // a pasted "host/"
    if (hostPort.find_first_of("/?#\\") != std::string::npos) {
        why = "an address is a host and a port only, no path";
        return false;
    }
    address.scheme = scheme;
    address.port = scheme == "ssh" ? 22 : scheme == "rlogin" ? 513 : 23;
    return ParseHostPort(hostPort, address.host, address.port, address.ipv6, true, why);
}

bool CheckWebAddress(const std::string& text, std::string& why)
{
    if (text.empty()) {
        why = "no web address given";
        return false;
    }
    if (text.size() > WebWidth) {
        why = "the web address is longer than 60 characters";
        return false;
    }
    if (!PlainText(text, why)) return false;
    size_t rest = 0;
    const std::string scheme = SchemeOf(text, rest);
    if (scheme != "http" && scheme != "https") {
        why = "the web address must begin with http:// or https://";
        return false;
    }
    const size_t pathAt = text.find_first_of("/?#", rest);
    const std::string hostPort = text.substr(rest, pathAt == std::string::npos ? std::string::npos : pathAt - rest);
    std::string host;
    int port = 0;
    bool ipv6 = false;
    if (!ParseHostPort(hostPort, host, port, ipv6, false, why)) return false;
    if (pathAt == std::string::npos) return true;
    for (size_t i = pathAt; i < text.size(); i++) {
        const char c = text[i];
        if (std::strchr("\"'<>\\^`{|}", c)) {
            why = "the web address holds a character that must be escaped";
            return false;
        }
        if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(text[i + 2])))) {
            why = "a % in the web address is not followed by two hex digits";
            return false;
        }
    }
    return true;
}

bool CleanAddressField(const std::string& typed, std::string& stored, std::string& why)
{
    stored = Trimmed(typed);
    if (stored.empty()) return true;
    BoardAddress parsed;
    return ParseBoardAddress(stored, parsed, why);
}

bool CleanWebField(const std::string& typed, std::string& stored, std::string& why)
{
    stored = Trimmed(typed);
    if (stored.empty()) return true;
    return CheckWebAddress(stored, why);
}

std::string AddressMatchKey(const std::string& text)
{
    BoardAddress a;
    std::string why;
    if (!ParseBoardAddress(Trimmed(text), a, why)) return "";
    std::string host = Lower(a.host);
    if (a.ipv6) {
        in6_addr bin;
        char buf[INET6_ADDRSTRLEN];
        if (inet_pton(AF_INET6, a.host.c_str(), &bin) == 1 && inet_ntop(AF_INET6, &bin, buf, sizeof buf))
            host = std::string("[") + buf + "]";
    } else if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    return host + ":" + std::to_string(a.port);
}

std::string BoardNameKey(const std::string& name)
{
    return AsciiUpperText(Clipped(name));
}

std::string SameBoard(const Listing& candidate, const std::string& candidateAddress, const Listing& listed,
                      const std::string& listedAddress)
{
    if (BoardNameKey(candidate.bbsName.str()) == BoardNameKey(listed.bbsName.str())) return "board name";
    const std::string phone = Clipped(candidate.phoneNumber.str());
    if (!phone.empty() && phone == Clipped(listed.phoneNumber.str()) &&
        BoardNameKey(candidate.areaCode.str()) == BoardNameKey(listed.areaCode.str()))
        return "telephone number";
    const std::string address = AddressMatchKey(candidateAddress);
    if (!address.empty() && address == AddressMatchKey(listedAddress)) return "address";
    return "";
}

ListedBoard FindListedBoard(const ListingTable& table, const SideValues& sides, const Listing& candidate,
                            const std::string& candidateAddress, int exceptSlot)
{
    ListedBoard listed;
    for (int i = 1; i <= MaxListings; i++) {
        if (i == exceptSlot || table[i].sysopName.empty()) continue;
        listed.what = SameBoard(candidate, candidateAddress, table[i], AddressOf(sides, i).address);
        if (listed.what.empty()) continue;
        listed.slot = i;
        listed.name = Clipped(table[i].bbsName.str());
        return listed;
    }
    return ListedBoard{};
}
