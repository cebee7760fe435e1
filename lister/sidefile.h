// Side files: what a listing has beyond the 420 bytes of MARQLIN.DAT (its
// internet addresses, and whatever else is kept per listing), in files of
// their own beside it, so MARQLIN.DAT stays the file every reader knows.
//
// A record is tied to its listing by the listing's own text (ListingKey),
// never by its slot: a delete moves later listings up, another node or the
// sysop's tool may change the table at any time, and an older program may
// write MARQLIN.DAT without knowing of side files. A listing whose text
// changes takes its records along only through the saves below, which are
// made under the MARQLIN.LCK hold with the atomic replace:
//   1. each side file gets the records of the table before and after the
//      change (after's values win where a listing is in both),
//   2. MARQLIN.DAT is replaced (or removed),
//   3. each side file is cut down to the records of the table after.
// A kill at any point leaves a side file that holds a record for every
// listing of whichever MARQLIN.DAT is on disk, with its old or new value.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lister/listing_record.h"

struct ListingTable;

// The listing's text, every field's stored bytes behind its length (clamped
// to the width): equal keys are byte-identical listings. "" for a free slot.
std::string ListingKey(const Listing& l);

struct SideFileKind {
    const char* name;   // in the home, beside MARQLIN.DAT's real place
    const char* magic;  // the first 8 bytes of the file
    size_t maxValue;    // the longest value a record holds
    // A value read back that fails this is dropped (and reported by check).
    bool (*valueOk)(const std::string& value);
};

// Every side file each save of MARQLIN.DAT carries along, by index.
enum SideFileIndex { AddressSide, CheckSide, SideFileCount };
extern const SideFileKind* const SideFiles[SideFileCount];

// A side file as read: its records by key; value "" is never stored.
struct SideRecords {
    enum Status { Missing, Read, NotRegular, Unreadable } status = Missing;
    std::map<std::string, std::string> byKey;
    std::vector<std::string> faults; // what check reports; empty when sound
};

// Reads the side file (the caller holds the listing lock, shared or not).
// Never follows a link, never opens a FIFO or device, reads at most a
// bounded size; a damaged file gives the records it holds intact.
void ReadSideFile(const SideFileKind& kind, SideRecords& records);
// Where the side file lives: beside MARQLIN.DAT, or beside its target when
// MARQLIN.DAT is a link.
std::string SideFilePath(const SideFileKind& kind);

// One value per slot for every side file, as a table in memory holds them.
struct SideValues {
    std::string value[SideFileCount][MaxListings]; // [file][slot - 1]; "" none
    std::string& at(int file, int slot) { return value[file][slot - 1]; }
    const std::string& at(int file, int slot) const { return value[file][slot - 1]; }
};
void ClearSideValues(SideValues& values);
// Each used slot's value by its key. Byte-identical listings share a record.
void SideValuesForTable(const ListingTable& table, const SideRecords (&records)[SideFileCount], SideValues& values);

// How a change of MARQLIN.DAT moves the side values.
struct SideCarry {
    // origin[slot - 1]: the slot of the table before that the listing now in
    // slot came from, whatever its text is now; 0: found by its own key.
    int origin[MaxListings];
    // set[file][slot - 1]: the value of that slot afterwards is given.
    bool set[SideFileCount][MaxListings];
    SideValues values; // the given values
    // Given to a change (ApplyListingChange): each slot's values as the
    // side files hold them before it.
    SideValues current;
};
void ClearSideCarry(SideCarry& carry);

// Steps 1 and 3 of the save above, for the callers of listfile.cpp that
// replace MARQLIN.DAT; the lock is held across all three steps. Before
// reads every side file and writes its union; false for a side file that
// could not be read or written (it is left as it was and not cut down).
struct SidePlan {
    SideRecords disk[SideFileCount];                        // as read
    std::map<std::string, std::string> both[SideFileCount];  // step 1
    std::map<std::string, std::string> after[SideFileCount]; // step 3
    bool written[SideFileCount];
    bool failed[SideFileCount];
};
bool SideSaveBefore(const ListingTable& before, const ListingTable& after, const SideCarry& carry, SidePlan& plan);
// written: MARQLIN.DAT was replaced (or removed); else each side file gets
// back what it held.
void SideSaveAfter(SidePlan& plan, bool datWritten);

// A side file written alone (no change of MARQLIN.DAT): under the exclusive
// lock the table and the side file are read, change edits the records, and
// they are written with the atomic replace (the file removed when none is
// left). Records for keys the table lacks are dropped. False when the lock
// was not had, the side file could not be read, or the write failed.
bool ApplySideChange(const SideFileKind& kind, const std::function<bool(const ListingTable&, SideRecords&)>& change);

// The raw save: records to the file with the atomic replace, or the file
// removed when there are none. The caller holds the exclusive lock.
bool WriteSideFile(const SideFileKind& kind, const std::map<std::string, std::string>& records);
