// Editing and deleting the caller's listing.
#pragma once

void EditListing();
void DeleteListing();
