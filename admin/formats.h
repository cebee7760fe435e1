// The listing rows for programs: JSON and CSV out (UTF-8), JSON in; and
// the plain tables marqadmin prints for people.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "lister/addressfile.h"
#include "lister/listing_record.h"

struct ListingRow {
    int slot;
    const Listing* listing;
    bool ansiPresent;
    bool ripPresent;
    ListingAddress address{}; // from MARQLIN.ADR
};

std::string RowsToJson(const std::vector<ListingRow>& rows);
// A cell a spreadsheet would take for a formula (its first character =, +,
// -, @, tab or CR) gets a leading apostrophe; JSON keeps the exact text.
std::string RowsToCsv(const std::vector<ListingRow>& rows);
// One CSV cell with that guard, quoted when it holds a comma, quote or line end.
std::string CsvField(std::string text);

// One listing read from the JSON form: field name to UTF-8 text.
using JsonListing = std::map<std::string, std::string>;

// Parses a JSON array of objects (the --json form). Keys whose values are
// not strings are left out of the listings (slot, the presence flags); with
// otherKeys, each listing's such keys are given there. False with error set
// when the text is not such JSON.
bool ParseListingsJson(const std::string& text, std::vector<JsonListing>& out, std::string& error,
                       std::vector<std::vector<std::string>>* otherKeys = nullptr);

// UTF-8 text padded with spaces to width columns (a character a column).
std::string PadColumns(const std::string& utf8, size_t width);
// Rows of cells to standard output, each column as wide as its widest cell
// and two spaces apart; the last cell of a row is not padded.
void PrintTable(const std::vector<std::vector<std::string>>& rows);
