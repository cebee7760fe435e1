#include "lister/browse.h"

bool BrowseListings() { return false; }
void DrawBrowseBar() {}
void ShowListingCard() {}
void ShowAnsiScreenFile() {}
void ShowRipScreenFile() {}
