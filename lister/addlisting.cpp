#include "lister/addlisting.h"

void AddListing() {}
void AskScreenFiles() {}
