// The listing table, its file MARQLIN.DAT, the access file MARQLIN.SEC and
// the error log: the lister's data.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "lister/listing_record.h"

struct ListingTable {
    Listing slot[MaxListings];                                   // slot[0] is listing 1
    Listing& operator[](int number) { return slot[number - 1]; } // 1-based
    const Listing& operator[](int number) const { return slot[number - 1]; }
};
static_assert(sizeof(ListingTable) == ListingFileSize);

struct ListerStateRecord {
    ListingTable table;
    int16_t listingCount = 0;
    int16_t currentListing = 1;
    bool ownListingPresent = false;
    bool accessGranted = false;
    bool ripDetected = false;
    bool localMode = false;
    int16_t requiredLevel = 0;
    std::string homeDir;
};
extern ListerStateRecord ListerState;

enum LogErrorKind {
    ReadListingFile = 1,
    ReadSecurityFile = 2,
    WriteListingFile = 3,
    FindScreenFile = 4,
    DeleteScreenFile = 5,
    LockListingFile = 6, // another node held MARQLIN.DAT's lock too long
    OpenLockFile = 7,    // MARQLIN.LCK is a link or no regular file
    WriteSideFiles = 8,  // a side file (MARQLIN.ADR) could not be read or written
};

extern const char* const TitleLine; // "Marqueline V1.3 RIP"
extern const char* const MakerLine;

void CreateListingFile();
void LoadListings();
void SaveListingFile();
// The add form's variant: a failure to create the file is not stopped at
// once; the write is then refused and logged, and the close stops the door.
void SaveListingFileFromAdd();
// The description editor's variant: a failed write is not logged but stops
// the door with a run-time I/O error, as a failed create or close does.
void SaveListingFileFromEditor();
void LogError(int kind);

// Several nodes run the door in one directory. Every load and save of
// MARQLIN.DAT holds an advisory lock on MARQLIN.LCK beside it (where a
// linked MARQLIN.DAT lives); the lock file stays, it is never removed.
// A lock not had within this time is logged (LockListingFile): a load then
// reads the file all the same (a save replaces it whole), but nothing is
// written without the lock. A MARQLIN.LCK that is a link or no regular file
// is never followed; a save then logs OpenLockFile and writes nothing.
constexpr int ListingLockTimeoutMs = 10000;

// Hold the exclusive lock across several steps (a save and the screen-file
// deletions that depend on it). Nested holds count; the lock goes with the
// last release. Never held while the door waits for the caller. False when
// the lock could not be had (logged): nothing may be written then, and a
// nested hold under a failed one fails at once.
bool HoldListingLock();
void ReleaseListingLock();

// A save that could not be made for want of the lock: the table in memory
// is read again from MARQLIN.DAT and the caller is told to try again.
void ShowChangeNotSaved();
// True when the last SaveOwnListing (of any variant) was refused so.
bool LastSaveRefused();

// What a caller's save does to their own listing.
enum class ListingChange {
    Edit,   // replace it where it stands on disk
    Add,    // append it into the first free slot on disk
    Delete, // remove it and close the gap
};

struct ListingMerge {
    bool changed; // the table was changed and is to be written
    int slot;     // where the listing stands afterwards; 0: not in the table
};

// Applies one caller's change to the table as it is on disk now. own is the
// caller's listing and its sysopName, byte for byte, is the key: the test
// the load uses to find a caller's listing. The edit card matches without
// regard to case, but only in memory; the listing it found carries its
// stored name, and that is what the file holds too. Among several listings
// of that name the one at hint counts, else the last, as in memory. Only
// the used slots from slot 1 up to the first free one are searched. An edit
// or delete of a listing no longer on disk (deleted on another node) changes
// nothing; an add into a full table changes nothing (slot 0). Every other
// listing keeps its bytes and its order. With base (the listing as the
// caller's door read it) an edit writes only the fields that differ from
// base, onto the listing as it is on disk, so what the sysop's tool or
// another node changed meanwhile in the other fields stays; without it the
// whole listing is written.
ListingMerge MergeOwnListing(ListingTable& disk, const Listing& own, ListingChange change, int hint = 0,
                             const Listing* base = nullptr);

// The saves of the add, edit and delete paths: under the lock MARQLIN.DAT is
// read again, the caller's listing in memory slot slot is merged in (an edit:
// the fields changed since the table was last read or written), and the
// result is written with the atomic replace (or, when a delete leaves no
// listing, the file is removed, as deleting the only listing does). The
// merged table becomes the table in memory and listingCount its count.
// Returns the listing's slot in that table, 0 when it is not there. Failures
// are handled as SaveListingFile, SaveListingFileFromAdd and
// SaveListingFileFromEditor handle them; a file that is there but cannot be
// read stops the door, so a save never writes over listings it has not seen.
int SaveOwnListing(int slot, ListingChange change);
int SaveOwnListingFromAdd(int slot, ListingChange change);
int SaveOwnListingFromEditor(int slot, ListingChange change);
// The add form's save of the board's fields: SaveOwnListingFromAdd(slot,
// Edit) with the duplicate rule applied again under the lock, to the table
// on disk now. When another listing is the same board (another node saved
// it since the form was checked), the caller's listing is removed instead,
// so nothing of the add stays; listed then says which board it matched, by
// its slot in the table after, and 0 is returned.
struct ListedBoard;
int SaveNewBoardFromAdd(int slot, ListedBoard& listed);

// True when a listing other than the caller's (the one in memory slot
// exceptSlot; 0 for none) names the screen file, as MARQLIN.DAT holds the
// table now. Every used slot counts, and names match without regard to
// case, as DOS file names do. Check and remove under HoldListingLock so no
// save names the file in between.
bool ScreenFileInUse(const std::string& name, int exceptSlot);

// What became of the screen file of a listing that no longer names it.
enum class ScreenRemoval { Kept, Deleted, Failed };
// The door's and marqadmin's one rule: the file is deleted unless it is not
// there (a plain name in SCREENS) or another listing names it
// (ScreenFileInUse, under the lock as that says). Failed: it was there and
// unused, and the delete failed.
ScreenRemoval RemoveUnusedScreen(const std::string& name, int exceptSlot);

// A screen file name usable inside SCREENS: not empty, no path separator,
// not "." or "..". Anything else is treated as a missing file.
bool PlainScreenName(const std::string& name);
// homeDir + "\SCREENS\" + name.
std::string ScreenFilePath(const std::string& name);

// For programs other than the door (the sysop's tool), which never stop on
// a failure but report it.

// The table as MARQLIN.DAT holds it now, read under the shared lock: the
// first 46200 bytes, the rest empty when the file is short. fileSize is the
// file's length. False (and an empty table) when there is no regular file
// or it cannot be read.
// sides, when given, gets each slot's side values read under the same lock.
struct SideValues;
bool ReadListingTableNow(ListingTable& table, int64_t* fileSize = nullptr, SideValues* sides = nullptr);

// What a change did to the table it was given.
enum class TableChange {
    Keep,                   // nothing to write
    Write,                  // the atomic replace
    WriteOrRemoveWhenEmpty, // as a delete: no listing left removes the file
};
enum class TableChangeResult {
    Unchanged,
    Written,
    NoFile,
    Failed,
    LockTimedOut, // MARQLIN.LCK held elsewhere past ListingLockTimeoutMs
    LockFileBad,  // MARQLIN.LCK is a link or no regular file
};

// One change under the exclusive lock: MARQLIN.DAT is read again, change
// edits that table, and the result is saved as the door saves it. Nothing
// is written when there is no file (with createWhenMissing, a file that is
// not there at all is an empty table), it cannot be read or change keeps
// it; without the lock (logged) nothing is read or written either.
TableChangeResult ApplyListingChange(const std::function<TableChange(ListingTable&)>& change,
                                     bool createWhenMissing = false);
// The same, and the side values (sidefile.h) follow: an unchanged listing
// keeps its own by its text; change says in carry where a listing whose
// text it changed came from, and gives new values. Without a side file that
// can be read and written, nothing is changed (Failed).
struct SideCarry;
TableChangeResult ApplyListingChange(const std::function<TableChange(ListingTable&, SideCarry&)>& change,
                                     bool createWhenMissing = false);
