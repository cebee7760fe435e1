// The lists other programs keep of boards: SyncTERM's dialing directory
// (syncterm.lst), Synchronet's sbbslist.json and the CSV list public BBS
// directories publish. Read into plain boards, and written from them.
#pragma once
#include <string>
#include <vector>

// One board as these lists hold it; every text UTF-8, "" where the list has
// nothing.
struct ForeignBoard {
    std::string name;
    std::string sysop;
    std::string location; // "City, ST" or whatever the list says
    std::string phone;    // as written, e.g. "937-555-1234"
    std::string address;  // by the rule book (telnet host[:port] or scheme://)
    std::string web;
    std::string description; // lines joined by LF
};

enum class ListFormat { Unknown, OwnJson, SyncTerm, SbbsList, Csv };

// What the text is, from its content alone.
ListFormat DetectListFormat(const std::string& text);
const char* ListFormatName(ListFormat format);

// False with error set (where and why) when the text is not a list of that
// format. An address a list gives that breaks the rule book's rules is
// left out of the board and told in notes.
bool ReadSyncTermList(const std::string& text, std::vector<ForeignBoard>& boards, std::vector<std::string>& notes,
                      std::string& error);
bool ReadSbbsList(const std::string& text, std::vector<ForeignBoard>& boards, std::vector<std::string>& notes,
                  std::string& error);
bool ReadDirectoryCsv(const std::string& text, std::vector<ForeignBoard>& boards, std::vector<std::string>& notes,
                      std::string& error);

// Boards without an address are left out of a dialing directory.
std::string WriteSyncTermList(const std::vector<ForeignBoard>& boards);
std::string WriteSbbsList(const std::vector<ForeignBoard>& boards);
// The columns, in this order: BBS Name, Sysop, Location, Telnet Address,
// Telnet Port, SSH Address, SSH Port, RLogin Address, RLogin Port, Web Site,
// Phone, Description. Cells that a spreadsheet would take for a formula
// start with an apostrophe.
std::string WriteDirectoryCsv(const std::vector<ForeignBoard>& boards);

// Splits "City, ST" into city and state (a state only when the last part
// is two letters; else all of it is the city).
void SplitLocation(const std::string& location, std::string& city, std::string& state);
