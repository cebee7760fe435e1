// Side files beside MARQLIN.DAT, their records tied to listings by text.
//
// File layout: an 8-byte magic, then records to the end of the file, each
// a 16-bit little-endian key length, the key, a 16-bit little-endian value
// length and the value. Keys are unique and in byte order.
#include "lister/sidefile.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <unistd.h>

#include "lister/addressfile.h"
#include "lister/checkrecords.h"
#include "lister/listfile.h"
#include "platform/dosfiles.h"

// Keeps extra values for listings in separate files, each value stored under a key built from the
// listing's whole text, so a record follows the text and not the slot. ReadSideFile and
// WriteSideFile turn a file into a map and back, and SideValuesForTable spreads the maps over the
// slots. A table save takes two steps around the writing of the listing file: SideSaveBefore
// stores the records of both the old and the new table, then SideSaveAfter trims them to the new
// table or puts the old ones back, working from the same SidePlan. ApplySideChange edits one side
// file alone, under the listing lock. The order of this array is the file index used in the plans,
// carries and value tables.
const SideFileKind* const SideFiles[SideFileCount] = {&AddressFileKind, &CheckFileKind};

namespace {

// In the order ListingKey adds the fields; index 1 is the sysop's name. Each width must fit the
// single length byte before its field, and a change here makes stored keys of another shape
// malformed.
constexpr size_t KeyFieldWidths[9] = {30, 30, 30, 30, 3, 8, 254, 13, 13};
// Nine length bytes and the full widths, 420 bytes in all.
constexpr size_t MaxKey = 9 + 30 * 4 + 3 + 8 + 254 + 13 + 13;

// A key as ListingKey makes them: nine length-prefixed fields within their
// widths, the sysop's name not empty.
bool KeyWellFormed(const std::string& key)
{
    size_t at = 0;
    for (int f = 0; f < 9; f++) {
        if (at >= key.size()) return false;
        const size_t len = static_cast<uint8_t>(key[at]);
        if (len > KeyFieldWidths[f] || (f == 1 && len == 0)) return false;
        at += 1 + len;
        if (at > key.size()) return false;
    }
    return at == key.size();
}

// The most a side file may hold: the union of two full tables, with room.
size_t SideFileLimit(const SideFileKind& kind)
{
    // The 8 is the magic, and the 4 in each record is its two length words.
    return 8 + 4 * MaxListings * (4 + MaxKey + kind.maxValue);
}

// The bytes 34 12 read as 0x1234. The casts keep bytes above 0x7F from being sign-extended, and
// the caller must have checked that two bytes are there.
uint16_t ReadU16(const std::string& data, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(data[at]) | (static_cast<uint8_t>(data[at + 1]) << 8));
}

// Only the low 16 bits are kept, so lengths must be limited beforehand. A full key of 420 bytes is
// written as A4 01.
void AppendU16(std::string& out, size_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// A record that is cut short ends the parse, because the start of the next one is then unknown;
// the records before it stay. A bad key, a bad value or a duplicate loses only its own record.
void ParseSideFile(const SideFileKind& kind, const std::string& data, SideRecords& records)
{
    if (data.size() < 8 || data.compare(0, 8, kind.magic, 8) != 0) {
        records.faults.push_back(std::string(kind.name) + ": not a side file of this kind (its header is wrong)");
        return;
    }
    size_t at = 8;
    int number = 0;
    while (at < data.size()) {
        number++;
        const std::string where = std::string(kind.name) + ": record " + std::to_string(number) + ": ";
        if (data.size() - at < 2) {
            records.faults.push_back(where + "cut short");
            return;
        }
        const size_t keyLen = ReadU16(data, at);
        // Asks for the key and the two bytes of the value length after it, so the next ReadU16
        // stays inside the data. The subtraction cannot wrap, since two bytes were just found to
        // remain.
        if (data.size() - at - 2 < keyLen + 2) {
            records.faults.push_back(where + "cut short");
            return;
        }
        std::string key = data.substr(at + 2, keyLen);
        at += 2 + keyLen;
        const size_t valueLen = ReadU16(data, at);
        if (data.size() - at - 2 < valueLen) {
            records.faults.push_back(where + "cut short");
            return;
        }
        std::string value = data.substr(at + 2, valueLen);
        at += 2 + valueLen;
        if (!KeyWellFormed(key))
            records.faults.push_back(where + "not tied to any listing (its key is malformed)");
        else if (value.empty() || valueLen > kind.maxValue || !kind.valueOk(value))
            records.faults.push_back(where + "its value breaks the rules; dropped");
        else if (!records.byKey.emplace(std::move(key), std::move(value)).second)
            records.faults.push_back(where + "a second record for one listing; the first counts");
    }
}

// The map's own order is byte order, as the file layout asks, so equal records give equal bytes.
std::string EncodeSideFile(const SideFileKind& kind, const std::map<std::string, std::string>& records)
{
    std::string out(kind.magic, 8);
    for (const auto& [key, value] : records) {
        AppendU16(out, key.size());
        out += key;
        AppendU16(out, value.size());
        out += value;
    }
    return out;
}

bool Used(const Listing& l)
{
    return !l.sysopName.empty();
}

} // namespace

// The length bytes keep neighbouring fields apart: AB then C differs from A then BC. An edit to
// any field gives a new key, which is why a save has to carry values across, and two listings with
// identical text share one record. An unused slot gives an empty key.
std::string ListingKey(const Listing& l)
{
    if (!Used(l)) return "";
    std::string key;
    key.reserve(MaxKey);
    auto add = [&key](const auto& field) {
        key += static_cast<char>(field.size());
        key.append(field.data, field.size());
    };
    add(l.bbsName);
    add(l.sysopName);
    add(l.city);
    add(l.state);
    add(l.areaCode);
    add(l.phoneNumber);
    add(l.description);
    add(l.ansiScreen);
    add(l.ripScreen);
    return key;
}

std::string SideFilePath(const SideFileKind& kind)
{
    std::string target = DosPath("MARQLIN.DAT");
    // When MARQLIN.DAT is a link, the side file belongs beside the file it leads to, not beside
    // the link.
    if (DosFollowLink(target)) return DosDirectoryOf(target) + "/" + kind.name;
    return DosPath(kind.name);
}

// A missing file is no fault and gives no records. Unreadable is kept apart from NotRegular
// because the savers refuse to write over the first but may replace the second.
void ReadSideFile(const SideFileKind& kind, SideRecords& records)
{
    records = SideRecords{};
    const std::string path = SideFilePath(kind);
    int err = 0;
    switch (DosEntryKind(path, false, &err)) {
    case DosEntry::None:
        if (err == ENOENT || err == ENOTDIR) return;
        records.status = SideRecords::Unreadable;
        records.faults.push_back(std::string(kind.name) + ": cannot be looked at: " + std::strerror(err));
        return;
    case DosEntry::File: break;
    case DosEntry::Link:
        records.status = SideRecords::NotRegular;
        records.faults.push_back(std::string(kind.name) + ": a link, never followed");
        return;
    default:
        records.status = SideRecords::NotRegular;
        records.faults.push_back(std::string(kind.name) + ": not a regular file");
        return;
    }
    const int fd = DosOpenRead(path, false);
    if (fd < 0) {
        records.status = SideRecords::Unreadable;
        records.faults.push_back(std::string(kind.name) + ": cannot be read: " + std::strerror(errno));
        return;
    }
    const size_t limit = SideFileLimit(kind);
    // One byte more than the limit is asked for, so that a file which is too large can be told
    // from one that just fits.
    std::string data(limit + 1, '\0');
    bool failed = false;
    data.resize(DosReadUpTo(fd, data.data(), data.size(), &failed));
    DosClose(fd);
    // A partial read is thrown away whole; taken as complete, it would make the next save drop the
    // records that were not seen.
    if (failed) {
        records.status = SideRecords::Unreadable;
        records.faults.push_back(std::string(kind.name) + ": read error");
        return;
    }
    records.status = SideRecords::Read;
    if (data.size() > limit) {
        records.faults.push_back(std::string(kind.name) + ": far larger than any table needs; its end is not read");
        // The cut can fall inside a record, which the parser then reports as cut short.
        data.resize(limit);
    }
    ParseSideFile(kind, data, records);
}

void ClearSideValues(SideValues& values)
{
    for (auto& file : values.value)
        for (std::string& v : file) v.clear();
}

// Values are cleared first, so a slot whose listing has no record ends with an empty string and
// not an earlier table's value.
void SideValuesForTable(const ListingTable& table, const SideRecords (&records)[SideFileCount], SideValues& values)
{
    ClearSideValues(values);
    for (int slot = 1; slot <= MaxListings; slot++) {
        const std::string key = ListingKey(table[slot]);
        if (key.empty()) continue;
        for (int f = 0; f < SideFileCount; f++) {
            auto it = records[f].byKey.find(key);
            if (it != records[f].byKey.end()) values.at(f, slot) = it->second;
        }
    }
}

// An origin of 0 means none: SideSaveBefore then looks the value up by the listing's own text.
void ClearSideCarry(SideCarry& carry)
{
    std::memset(carry.origin, 0, sizeof carry.origin);
    std::memset(carry.set, 0, sizeof carry.set);
    ClearSideValues(carry.values);
    ClearSideValues(carry.current);
}

bool WriteSideFile(const SideFileKind& kind, const std::map<std::string, std::string>& records)
{
    const std::string path = SideFilePath(kind);
    // With no records the file is removed, not written empty. Unlinking a link removes the link
    // and leaves its target, and a file that vanishes meanwhile counts as removed.
    if (records.empty()) {
        const DosEntry kind = DosEntryKind(path, false);
        if (kind == DosEntry::None) return true;
        if (kind == DosEntry::Directory) return false;
        return unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    DosRemoveLeftTempFiles(DosDirectoryOf(path), kind.name);
    const std::string data = EncodeSideFile(kind, records);
    int err = 0;
    return DosReplaceFile(path, kind.name, data.data(), data.size(), err) == DosReplaceStep::Done;
}

// Call before the listing file is written. After a listing is renamed, the side file holds its
// value under the old text and the new, so whichever table is on disk finds its records, even if
// the save stops halfway. One file's failure does not stop the others, but the result is false.
bool SideSaveBefore(const ListingTable& before, const ListingTable& after, const SideCarry& carry, SidePlan& plan)
{
    bool ok = true;
    for (int f = 0; f < SideFileCount; f++) {
        const SideFileKind& kind = *SideFiles[f];
        SideRecords& disk = plan.disk[f];
        plan.after[f].clear();
        plan.written[f] = false;
        plan.failed[f] = false;
        ReadSideFile(kind, disk);
        if (disk.status == SideRecords::Unreadable) {
            // Never written over unseen: its records stay as they are.
            plan.failed[f] = true;
            ok = false;
            continue;
        }
        auto valueOf = [&disk](const std::string& key) -> std::string {
            auto it = disk.byKey.find(key);
            return it == disk.byKey.end() ? std::string() : it->second;
        };
        std::set<std::string> afterKeys;
        for (int slot = 1; slot <= MaxListings; slot++) {
            const std::string key = ListingKey(after[slot]);
            if (key.empty()) continue;
            afterKeys.insert(key);
            std::string value;
            // A value set in the carry wins, even an empty one, which removes the record.
            // Otherwise the origin slot is used: with origin 5 for slot 3, the value under the old
            // text of slot 5 is stored under the new text of slot 3. With neither, the listing's
            // own text is looked up.
            if (carry.set[f][slot - 1])
                value = carry.values.at(f, slot);
            else if (int from = carry.origin[slot - 1]; from >= 1 && from <= MaxListings)
                value = valueOf(ListingKey(before[from]));
            else
                value = valueOf(key);
            if (value.empty() || !kind.valueOk(value) || value.size() > kind.maxValue) continue;
            plan.after[f].insert_or_assign(key, value);
        }
        std::map<std::string, std::string> both = plan.after[f];
        for (int slot = 1; slot <= MaxListings; slot++) {
            const std::string key = ListingKey(before[slot]);
            // A key still in the new table is skipped even when it has no value there, or a value
            // just removed would come back from disk.
            if (key.empty() || afterKeys.count(key)) continue;
            if (auto it = disk.byKey.find(key); it != disk.byKey.end()) both.insert(*it);
        }
        plan.both[f] = std::move(both);
        // A link or FIFO in the way is replaced, but only by records.
        if (plan.both[f] == disk.byKey && (disk.status != SideRecords::NotRegular || plan.both[f].empty())) continue;
        if (!WriteSideFile(kind, plan.both[f])) {
            plan.failed[f] = true;
            ok = false;
            continue;
        }
        plan.written[f] = true;
    }
    return ok;
}

// datWritten must tell whether the new listing table reached the disk. A file that failed in the
// first step is left alone.
void SideSaveAfter(SidePlan& plan, bool datWritten)
{
    for (int f = 0; f < SideFileCount; f++) {
        if (plan.failed[f]) continue;
        const SideFileKind& kind = *SideFiles[f];
        if (datWritten) {
            // The records of listings no longer there go.
            if (plan.after[f] != (plan.written[f] ? plan.both[f] : plan.disk[f].byKey)) WriteSideFile(kind, plan.after[f]);
        } else if (plan.written[f]) {
            // Puts back the records read before the save; where there were none, this removes the
            // file again.
            WriteSideFile(kind, plan.disk[f].byKey);
        }
    }
}

// The change gets the table and records as read under the lock, and returns whether to write. Its
// false means nothing to do, so the result is still true. The table is static and shared between
// calls, so the change must not call this method again.
bool ApplySideChange(const SideFileKind& kind, const std::function<bool(const ListingTable&, SideRecords&)>& change)
{
    static ListingTable table;
    if (!HoldListingLock()) {
        ReleaseListingLock();
        return false;
    }
    ReadListingTableNow(table);
    SideRecords records;
    ReadSideFile(kind, records);
    bool ok = records.status != SideRecords::Unreadable;
    if (ok && change(table, records)) {
        std::set<std::string> keys;
        for (const Listing& l : table.slot)
            if (Used(l)) keys.insert(ListingKey(l));
        std::map<std::string, std::string> kept;
        // Only records tied to a listing in the table and within the value rules are written, so
        // each change also clears out leftovers. If none remain, the file goes.
        for (auto& [key, value] : records.byKey)
            if (keys.count(key) && !value.empty() && value.size() <= kind.maxValue && kind.valueOk(value))
                kept.emplace(key, value);
        ok = WriteSideFile(kind, kept);
    }
    ReleaseListingLock();
    return ok;
}
