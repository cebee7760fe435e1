#include "lister/search.h"

void SearchListings() {}
