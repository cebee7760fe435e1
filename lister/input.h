// Field input and the description editor.
#pragma once
#include <string>

// Reads at most limit characters at (column, row); Enter ends early. A warn
// above 0 rings the bell when two places are left.
std::string ReadField(int column, int row, int limit, int warn);

// The full-screen description editor for the caller's own listing (the last
// slot whose sysopName equals UserName exactly); writes MARQLIN.DAT.
void EditDescription();

// The same editor for a slot the caller already found (the add form's new
// slot, the edit card's case-blind match). Slot 0 or a slot outside the
// table stores the text nowhere; the file is still written.
void EditDescriptionInSlot(int slot);

// The last slot among 1 to listingCount whose sysopName equals name exactly;
// 0 when there is none. Free slots never match.
int FindOwnListing(const std::string& name);
