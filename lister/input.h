// Field input and the description editor.
#pragma once
#include <string>

#include "lister/listfile.h"

// Reads at most limit characters at (column, row); Enter ends early. A warn
// above 0 rings the bell when two places are left.
std::string ReadField(int column, int row, int limit, int warn);
// The same editor for an internet or web address: the characters such an
// address is written with instead of the name characters.
std::string ReadAddressField(int column, int row, int limit, int warn);
std::string ReadFieldOf(int column, int row, int limit, int warn, bool address);

// The full-screen description editor for the caller's own listing (the last
// slot whose sysopName equals UserName exactly); writes MARQLIN.DAT.
void EditDescription();

// The same editor for a slot the caller already found (the add form's new
// slot, the edit card's case-blind match). The save merges the listing
// into MARQLIN.DAT as it is on disk now (change says how) and stops the door
// when the write fails. Returns the listing's slot in the merged table, 0
// when it is not there (slot 0 or outside the table stores the text nowhere
// and writes nothing; an add into a table filled meanwhile; a listing
// deleted meanwhile on another node).
int EditDescriptionInSlot(int slot, ListingChange change = ListingChange::Edit);

// The last slot among 1 to listingCount whose sysopName equals name exactly
// (or, with caseBlind, apart from letter case, as the edit card finds it);
// 0 when there is none. Free slots never match.
int FindOwnListing(const std::string& name, bool caseBlind = false);
