#include "lister/checkaddress.h"

#include "lister/rulebook.h"

bool SplitBoardAddress(const std::string& address, BoardProtocol& protocol, std::string& host, int& port,
                       std::string& why)
{
    BoardAddress a;
    if (!ParseBoardAddress(address, a, why)) return false;
    protocol = a.scheme == "ssh" ? BoardProtocol::Ssh : a.scheme == "rlogin" ? BoardProtocol::Rlogin
                                                                             : BoardProtocol::Telnet;
    host = a.host;
    port = a.port;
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
