// Search by board name, sysop, city, state, area code or telephone number.
#pragma once

void SearchListings();
