// Search by board name, sysop, city, state, area code or telephone number.
#pragma once

void SearchListings();

// The result being shown (1-based); the screen-file views step it back by
// one so the same result comes again.
extern int SearchResultPosition;
