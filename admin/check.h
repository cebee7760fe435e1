// Faults of a listing table the door would trip over, and their repair.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lister/listfile.h"

struct TableFault {
    int slot;         // 0: the file as a whole
    std::string text; // what is wrong, for the sysop
    bool repairable;  // check --repair mends it
};

// Every fault of table (read from a file of fileSize bytes). screenFiles are
// the names of the files in SCREENS; their presence is looked up there
// without regard to case, as the door finds them.
std::vector<TableFault> CheckTable(const ListingTable& table, int64_t fileSize,
                                   const std::vector<std::string>& screenFiles);

// Mends what CheckTable marks repairable: length bytes above a field's
// width clipped to it, every used slot moved up so none is free before the
// last, free slots zeroed. Returns what it changed, one line each.
std::vector<std::string> RepairTable(ListingTable& table);

// Index in names of the file called name (case-blind), -1 when none.
int FindScreenName(const std::vector<std::string>& names, const std::string& name);
