// Each listing's internet address and web address, kept in the side file
// MARQLIN.ADR (see sidefile.h), and the values of the table in memory.
#pragma once
#include <string>

#include "lister/sidefile.h"

extern const SideFileKind AddressFileKind; // MARQLIN.ADR

struct ListingAddress {
    std::string address; // "" none; else by ParseBoardAddress
    std::string web;     // "" none; else by CheckWebAddress
    bool operator==(const ListingAddress&) const = default;
};

// A record's value: two length-prefixed texts. Decode checks both by the
// rules; false for anything else.
std::string EncodeListingAddress(const ListingAddress& a);
bool DecodeListingAddress(const std::string& value, ListingAddress& a);

// A listing's addresses as the records hold them (none when not there).
ListingAddress AddressOf(const SideRecords& records, const Listing& l);
ListingAddress AddressOf(const SideValues& values, int slot);
void SetAddress(SideValues& values, int slot, const ListingAddress& a);

// The door's table in memory: the side values of each slot now, and as
// they were when the table was last read or saved (what the caller saw; a
// save writes a value only where the caller changed it).
extern SideValues ListerSides;
extern SideValues ListerSidesLoaded;
// The address of slot in the table in memory.
ListingAddress ListerAddress(int slot);
void SetListerAddress(int slot, const ListingAddress& a);
// Reads every side file for the table in memory (the caller holds the
// listing lock) into both of the above.
void LoadListerSides();
