// What the board checks and calls need of a listing's internet address:
// the address itself, the key that ties records to the listing, and the
// address taken apart.
#pragma once
#include <string>

#include "lister/listing_record.h"

enum class BoardProtocol { Telnet, Ssh, Rlogin };

// The listing's address ("" for none), as stored beside MARQLIN.DAT.
std::string CheckAddressOf(const Listing& listing, int slot);
// The key that stays with the listing across moves and edits.
std::string CheckKeyOf(const Listing& listing, int slot);
// False, with why, for an address that is not one of the accepted forms.
bool SplitBoardAddress(const std::string& address, BoardProtocol& protocol, std::string& host, int& port,
                       std::string& why);
const char* BoardProtocolName(BoardProtocol protocol);
