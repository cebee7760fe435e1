#include "lister/editlisting.h"

void EditListing() {}
void DeleteListing() {}
