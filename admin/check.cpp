#include "admin/check.h"

#include <cstring>

#include "admin/fields.h"
#include "lister/owners.h"
#include "platform/ascii.h"

namespace {

template <size_t N> bool Clip(ShortStr<N>& s)
{
    if (s.len <= N) return false;
    s.len = static_cast<uint8_t>(N);
    return true;
}

bool ClipListing(Listing& l)
{
    bool changed = false;
    changed |= Clip(l.bbsName);
    changed |= Clip(l.sysopName);
    changed |= Clip(l.city);
    changed |= Clip(l.state);
    changed |= Clip(l.areaCode);
    changed |= Clip(l.phoneNumber);
    changed |= Clip(l.description);
    changed |= Clip(l.ansiScreen);
    changed |= Clip(l.ripScreen);
    return changed;
}

bool AllZero(const Listing& l)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&l);
    for (size_t i = 0; i < sizeof l; i++)
        if (p[i] != 0) return false;
    return true;
}

} // namespace

int FindScreenName(const std::vector<std::string>& names, const std::string& name)
{
    const std::string wanted = AsciiUpperText(name);
    for (size_t i = 0; i < names.size(); i++)
        if (AsciiUpperText(names[i]) == wanted) return static_cast<int>(i);
    return -1;
}

std::vector<TableFault> CheckTable(const ListingTable& table, int64_t fileSize,
                                   const std::vector<std::string>& screenFiles)
{
    std::vector<TableFault> faults;
    const int64_t want = static_cast<int64_t>(ListingFileSize);
    if (fileSize != want)
        faults.push_back(
            {0, "MARQLIN.DAT is " + std::to_string(fileSize) + " bytes, not " + std::to_string(want), true});

    int lastUsed = 0;
    for (int n = 1; n <= MaxListings; n++)
        if (SlotUsed(table[n])) lastUsed = n;

    std::vector<bool> named(screenFiles.size(), false);
    for (int n = 1; n <= MaxListings; n++) {
        const Listing& l = table[n];
        if (!SlotUsed(l)) {
            if (n < lastUsed)
                faults.push_back({n,
                                  "free slot before the last used one (the door stops "
                                  "counting here: the listings after it are not shown)",
                                  true});
            else if (!AllZero(l))
                faults.push_back({n, "free slot holds leftover bytes", true});
            continue;
        }
        const int first = OwnerListingSlot(table, l.sysopName.str());
        if (first != n)
            faults.push_back({n,
                              "sysopName " + DisplayText(FieldBytes(l, FieldSysopName)) + " also owns slot " +
                                  std::to_string(first) + ": the door reaches only one listing of a sysop name",
                              false});
        for (int f = 0; f < FieldCount; f++) {
            const uint8_t len = FieldLengthByte(l, f);
            if (len > Fields[f].width)
                faults.push_back({n,
                                  std::string(Fields[f].name) + ": length byte " + std::to_string(len) +
                                      " above the field's width " + std::to_string(Fields[f].width),
                                  true});
        }
        for (int f : {FieldAnsiScreen, FieldRipScreen}) {
            const std::string name = FieldBytes(l, f);
            if (name.empty()) continue;
            if (!PlainScreenName(name)) {
                faults.push_back(
                    {n,
                     std::string(Fields[f].name) + " \"" + DisplayText(name) + "\" is not a file name inside SCREENS",
                     false});
                continue;
            }
            const int at = FindScreenName(screenFiles, name);
            if (at < 0)
                faults.push_back(
                    {n, std::string(Fields[f].name) + " \"" + DisplayText(name) + "\" is missing from SCREENS", false});
            else
                named[static_cast<size_t>(at)] = true;
        }
    }
    for (size_t i = 0; i < screenFiles.size(); i++)
        if (!named[i])
            faults.push_back({0, "SCREENS/" + DisplayText(screenFiles[i]) + " is named by no listing", false});
    return faults;
}

std::vector<std::string> RepairTable(ListingTable& table)
{
    std::vector<std::string> changes;
    static ListingTable mended;
    std::memset(&mended, 0, sizeof mended);
    int next = 1;
    for (int n = 1; n <= MaxListings; n++) {
        Listing l = table[n];
        if (!SlotUsed(l)) {
            if (!AllZero(l)) changes.push_back("slot " + std::to_string(n) + ": free slot cleared");
            continue;
        }
        if (ClipListing(l)) changes.push_back("slot " + std::to_string(n) + ": lengths clipped to the fields");
        if (next != n) changes.push_back("slot " + std::to_string(n) + ": moved to slot " + std::to_string(next));
        mended[next++] = l;
    }
    table = mended;
    return changes;
}
