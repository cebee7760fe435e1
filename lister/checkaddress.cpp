// Until the address storage is in place: no listing has an address.
#include "lister/checkaddress.h"

#include <cctype>

std::string CheckAddressOf(const Listing&, int)
{
    return "";
}

std::string CheckKeyOf(const Listing& listing, int)
{
    return listing.bbsName.str() + std::string(1, '\0') + listing.sysopName.str();
}

bool SplitBoardAddress(const std::string& address, BoardProtocol& protocol, std::string& host, int& port,
                       std::string& why)
{
    std::string rest = address;
    protocol = BoardProtocol::Telnet;
    port = 23;
    const struct { const char* prefix; BoardProtocol protocol; int port; } schemes[] = {
        {"telnet://", BoardProtocol::Telnet, 23}, {"ssh://", BoardProtocol::Ssh, 22},
        {"rlogin://", BoardProtocol::Rlogin, 513}};
    for (const auto& s : schemes)
        if (rest.rfind(s.prefix, 0) == 0) {
            rest = rest.substr(std::string(s.prefix).size());
            protocol = s.protocol;
            port = s.port;
        }
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            why = "no closing bracket";
            return false;
        }
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
    } else {
        const size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon);
    }
    if (!rest.empty()) {
        if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6 ||
            rest.find_first_not_of("0123456789", 1) != std::string::npos) {
            why = "bad port";
            return false;
        }
        port = std::stoi(rest.substr(1));
    }
    if (host.empty() || port < 1 || port > 65535) {
        why = host.empty() ? "no host" : "bad port";
        return false;
    }
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) {
            why = "bad host";
            return false;
        }
    return true;
}

const char* BoardProtocolName(BoardProtocol protocol)
{
    switch (protocol) {
    case BoardProtocol::Telnet: return "telnet";
    case BoardProtocol::Ssh: return "ssh";
    case BoardProtocol::Rlogin: return "rlogin";
    }
    return "";
}
