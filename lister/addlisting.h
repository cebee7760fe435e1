// Adding a listing.
#pragma once

void AddListing();
void AskScreenFiles();
