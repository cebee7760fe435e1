// What the board checks and calls need of a listing's internet address,
// taken apart by the address rules.
#pragma once
#include <string>

enum class BoardProtocol { Telnet, Ssh, Rlogin };

// False, with why, for an address that is not one of the accepted forms.
bool SplitBoardAddress(const std::string& address, BoardProtocol& protocol, std::string& host, int& port,
                       std::string& why);
const char* BoardProtocolName(BoardProtocol protocol);
