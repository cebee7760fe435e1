// The rules a listing's values follow, in one place for the door's forms,
// the merge and the sysop's tool: the fields and what a caller can type
// into them, internet and web addresses, and when two listings are the
// same board.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "lister/listfile.h"
#include "lister/listing_record.h"

struct SideValues;

// The fields of a listing, in the record's order.
enum FieldId {
    FieldBbsName,
    FieldSysopName,
    FieldCity,
    FieldState,
    FieldAreaCode,
    FieldPhoneNumber,
    FieldDescription,
    FieldAnsiScreen,
    FieldRipScreen,
    FieldCount
};

// What a caller can type into a field.
enum class FieldKeys {
    Name,        // the form's field input: see NameFieldKey
    Printable,   // printable ASCII (the sysop's name, from the drop file)
    Description, // the editor's printable ASCII and its line breaks
};

struct FieldInfo {
    const char* name;  // as in the listing record
    const char* label; // column heading of the sysop's table
    size_t width;      // bytes the record holds
    size_t formWidth;  // what a caller can fill (the state takes two of its 30)
    FieldKeys keys;
    bool upper; // the add form stores it in capitals
};
extern const FieldInfo Fields[FieldCount];

// The add form reads the telephone number in two parts.
constexpr int TelephoneFirstWidth = 3;
constexpr int TelephoneSecondWidth = 4;

// The form's field input: letters, the at sign, digits, blank, apostrophe,
// comma, hyphen, full stop.
bool NameFieldKey(uint8_t key);
// What an internet or web address is written with; blanks and control
// bytes never enter the field.
bool AddressFieldKey(uint8_t key);
// The description editor: printable ASCII.
bool EditorKey(uint8_t key);
// A byte a caller can put into the field (the description's CR and LF too).
bool FieldByteTypeable(int field, uint8_t c);

// A typed value as the add form stores it: in capitals where the field is.
std::string AddFormValue(int field, const std::string& typed);
// The add form's telephone number: the two parts with a hyphen between,
// kept only when it is complete (eight characters); "" otherwise.
std::string JoinedTelephone(const std::string& first, const std::string& second);
// A stored telephone number of the form NNN-NNNN, letters or digits.
bool TelephoneForm(const std::string& number);

constexpr size_t AddressWidth = 60;
constexpr size_t WebWidth = 60;

// How to reach a board: telnet://, ssh:// or rlogin:// then host[:port];
// a bare host or host:port is telnet. The host is a DNS name (ASCII; an
// IDN in its xn-- form), an IPv4 address, or an IPv6 address (in brackets
// when a port follows). The port is 1 to 65535; when none is given, 23
// (telnet), 22 (ssh) or 513 (rlogin).
struct BoardAddress {
    std::string scheme; // "telnet", "ssh" or "rlogin"
    std::string host;   // as written, without brackets
    int port = 23;
    bool ipv6 = false;
};

// False with why set (a sentence for the caller or the sysop) when text is
// no address by the rules. An empty text is no address either; callers
// that allow none test for it first.
bool ParseBoardAddress(const std::string& text, BoardAddress& address, std::string& why);
// An http:// or https:// address: a host as above, an optional port, then
// an optional path of printable characters that need no escaping.
bool CheckWebAddress(const std::string& text, std::string& why);

// Both values as the forms and the tool take them: surrounding blanks and
// the form's NUL padding dropped, then the rule; "" is allowed (none).
bool CleanAddressField(const std::string& typed, std::string& stored, std::string& why);
bool CleanWebField(const std::string& typed, std::string& stored, std::string& why);

// What makes two addresses the same board: the host in lower case without
// a final dot (an IPv6 address in its canonical form) and the port; the
// scheme is ignored. "" when the text is no address.
std::string AddressMatchKey(const std::string& text);

// A name compared as the duplicate rule compares: letter case, trailing
// blanks and the form's NUL padding ignored.
std::string BoardNameKey(const std::string& name);

// The duplicate rule: a board already listed has the same name, or the
// same area code and telephone number (a number given), or the same
// address host and port. Returns what matched ("board name", "telephone
// number", "address") or "" when candidate is another board.
std::string SameBoard(const Listing& candidate, const std::string& candidateAddress, const Listing& listed,
                      const std::string& listedAddress);

// A board the duplicate rule finds listed: its slot (0 when none), what
// matched (as SameBoard says) and its board name without the padding.
struct ListedBoard {
    int slot = 0;
    std::string what;
    std::string name;
};

// The duplicate rule over a table: the first used slot other than
// exceptSlot (0 for none) whose board is candidate's, with each slot's
// address from sides.
ListedBoard FindListedBoard(const ListingTable& table, const SideValues& sides, const Listing& candidate,
                            const std::string& candidateAddress, int exceptSlot = 0);
