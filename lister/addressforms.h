// The internet and web addresses on the door's forms and cards (with the
// INTERNET setting on).
#pragma once
#include <string>

#include "lister/listing_record.h"
#include "lister/rulebook.h"

// Reads an address (web: a web address) into the field at (column, row),
// width 60 drawn with shade, until the caller types one the rules take or
// nothing; a refusal is shown centred on messageRow with a bell. Returns
// what is stored ("" for none). With dashClears a lone "-" is taken and
// returned as it is (the edit card's "remove it").
std::string ReadAddressInForm(int column, int row, bool web, int messageRow, bool dashClears = false);

// The card's rows for the listing in slot of the table in memory: its web
// address on row 7 (under the name) and its address on row 13 (under the
// telephone), nothing when it has none.
void ShowAddressRows(int slot);

// The duplicate rule against the table on disk now: when the board of l
// (with address) is listed already, a box names the listing it matches and
// the caller presses Enter; returns true then.
bool RefuseDuplicateAdd(const Listing& l, const std::string& address);
// That box for a board found listed, and the wait for Enter.
void ShowBoardListed(const ListedBoard& listed);
