// The listing table, its file MARQLIN.DAT, the access file MARQLIN.SEC and
// the error log: the lister's data.
#pragma once
#include <cstdint>
#include <string>
#include "lister/listing_record.h"

struct ListingTable {
    Listing slot[MaxListings];     // slot[0] is listing 1
    Listing& operator[](int number) { return slot[number - 1]; }   // 1-based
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
};

extern const char* const TitleLine;   // "Marqueline V1.3 RIP"
extern const char* const MakerLine;

bool FileExists(const std::string& name);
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

// A screen file name usable inside SCREENS: not empty, no path separator,
// not "." or "..". Anything else is treated as a missing file.
bool PlainScreenName(const std::string& name);
// homeDir + "\SCREENS\" + name.
std::string ScreenFilePath(const std::string& name);
