/*
 * Packs a listing's internet and web address into one string and unpacks it again, holding the
 * texts to the rulebook when it unpacks. The packed value is looked up either by listing key in a
 * side file's records or by slot in the values held in memory. LoadListerSides fills those values,
 * and ListerState.table must be loaded before it runs, because the records are matched against
 * that table.
 */
#include "lister/addressfile.h"

#include "lister/listfile.h"
#include "lister/rulebook.h"

namespace {

bool AddressValueOk(const std::string& value)
{
    ListingAddress a;
    return DecodeListingAddress(value, a);
}

} // namespace

const SideFileKind AddressFileKind = {"MARQLIN.ADR", "MARQADR\x1a", 2 + AddressWidth + WebWidth, AddressValueOk};

SideValues ListerSides;
SideValues ListerSidesLoaded;

std::string EncodeListingAddress(const ListingAddress& a)
{
    // Two empty texts become an empty value, which the decoder accepts as no address.
    if (a.address.empty() && a.web.empty()) return "";
    std::string value;
    value += static_cast<char>(a.address.size());
    value += a.address;
    value += static_cast<char>(a.web.size());
    value += a.web;
    return value;
}

bool DecodeListingAddress(const std::string& value, ListingAddress& a)
{
    a = ListingAddress{};
    if (value.empty()) return true;
    const size_t addressLen = static_cast<uint8_t>(value[0]);
    // The minimum size makes sure the second length byte exists before it is read. With an address
    // of 5 characters the value needs 7 bytes, and the web length sits at index 6.
    if (addressLen > AddressWidth || value.size() < 2 + addressLen) return false;
    const size_t webLen = static_cast<uint8_t>(value[1 + addressLen]);
    if (webLen > WebWidth || value.size() != 2 + addressLen + webLen) return false;
    ListingAddress read{value.substr(1, addressLen), value.substr(2 + addressLen, webLen)};
    std::string why;
    BoardAddress parsed;
    if (!read.address.empty() && !ParseBoardAddress(read.address, parsed, why)) return false;
    if (!read.web.empty() && !CheckWebAddress(read.web, why)) return false;
    // The result stays empty until both texts have passed, so a failed decode never hands back
    // half an address.
    a = read;
    return true;
}

ListingAddress AddressOf(const SideRecords& records, const Listing& l)
{
    ListingAddress a;
    auto it = records.byKey.find(ListingKey(l));
    if (it != records.byKey.end()) DecodeListingAddress(it->second, a);
    return a;
}

ListingAddress AddressOf(const SideValues& values, int slot)
{
    ListingAddress a;
    if (slot >= 1 && slot <= MaxListings) DecodeListingAddress(values.at(AddressSide, slot), a);
    return a;
}

void SetAddress(SideValues& values, int slot, const ListingAddress& a)
{
    if (slot >= 1 && slot <= MaxListings) values.at(AddressSide, slot) = EncodeListingAddress(a);
}

ListingAddress ListerAddress(int slot)
{
    return AddressOf(ListerSides, slot);
}

void SetListerAddress(int slot, const ListingAddress& a)
{
    SetAddress(ListerSides, slot, a);
}

void LoadListerSides()
{
    static SideRecords records[SideFileCount];
    for (int f = 0; f < SideFileCount; f++) ReadSideFile(*SideFiles[f], records[f]);
    SideValuesForTable(ListerState.table, records, ListerSides);
    ListerSidesLoaded = ListerSides;
}
