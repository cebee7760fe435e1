// Browsing the listings card by card.
#pragma once

bool BrowseListings(); // true: the caller left with Q without access
void DrawBrowseBar();
void ShowListingCard();
void ShowAnsiScreenFile();
void ShowRipScreenFile();
