#include "lister/owners.h"

#include "door/session.h"

bool SameOwner(const std::string& a, const std::string& b)
{
    return !a.empty() && UpperText(a) == UpperText(b);
}

int OwnerListingSlot(const ListingTable& table, const std::string& sysopName, int exceptSlot)
{
    for (int n = 1; n <= MaxListings; n++) {
        const std::string owner = table[n].sysopName.str();
        if (n != exceptSlot && !owner.empty() && SameOwner(owner, sysopName)) return n;
    }
    return 0;
}
