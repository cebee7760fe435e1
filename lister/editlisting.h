// Editing and deleting the caller's listing.
#pragma once

#include <string>

void EditListing();
void DeleteListing();

// True when SCREENS holds an entry of that name, found whatever its case: a
// file, a link or a directory. A name a caller types may name such an entry
// only when it is already one of their own listing's screens.
bool ScreenEntryThere(const std::string& name);
