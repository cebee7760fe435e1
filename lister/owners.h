// One owner, one listing: the door finds a caller's listing by its sysop
// name (the edit card without regard to letter case), so a second listing
// under that name would be unreachable, or changed in place of the other.
#pragma once
#include <string>

#include "lister/listfile.h"

// Two sysop names that name one owner: equal but for letter case.
bool SameOwner(const std::string& a, const std::string& b);

// The first used slot other than exceptSlot (0 for none) whose owner is
// sysopName, or 0. Every used slot counts, even behind a free one.
int OwnerListingSlot(const ListingTable& table, const std::string& sysopName, int exceptSlot = 0);
